// The engine host made in-process, as the bridge's create opcode makes it:
// the built "Brevado" and model profiles of the build's product folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "enginehost/MorvaneEngine.h"

namespace enginehosttest {

inline std::unique_ptr<morvane::MorvaneEngine> makeDirectEngine() {
    static const std::string productDir = SX_PRODUCT_DIR;
    vantor::ZefaCreateRecord record{};
    record.formatAndVersion = int64_t(vantor::kZefaInterfaceVersion) << 16 | 64146;
    record.baseDirectory = productDir.c_str();
    record.fixedWord = vantor::ZefaCreateRecord::kFixedWord;
    record.dataDirectory = productDir.c_str();
    std::string error;
    auto engine = morvane::MorvaneEngine::create(record, productDir + "/Brevado.so",
                                                 productDir + "/md_profiles.riff", error);
    EXPECT_TRUE(engine) << error;
    return engine;
}

// The engine's state as a save hands it out; empty when it hands out none.
inline std::vector<uint8_t> savedChunk(morvane::MorvaneEngine& engine) {
    const void* chunk = nullptr;
    int32_t size = 0;
    if (engine.getChunk(&chunk, &size) != 0 || size <= 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(chunk);
    return std::vector<uint8_t>(bytes, bytes + size);
}

} // namespace enginehosttest
