// The files the render command reads and writes, as a user names them on its
// command line. Inputs are looked at before the engine plug-in sees them, so
// a missing file, a folder, a FIFO or a kind of file the instrument does not
// read is named as such (and nothing that can block is ever opened). The WAV
// is written to a temporary file beside the target and renamed into place
// only when it is complete: an interrupted or failed render leaves the
// previous file as it was and no temporary behind. An output named through
// symbolic links is written to the file at the end of the links (the
// temporary beside it), never over a link itself.
#pragma once

#include <cstdint>
#include <string>

namespace morvane {

enum class InputKind { Patch, Media, Unknown };

// The kind of a file by its extension (compared in lower case).
InputKind inputKind(const std::string& path);

// Why the file at `path` cannot be read: empty when it is a non-empty regular file.
std::string inputProblem(const std::string& path);

// Why a patch file cannot be an instrument patch, from its extension and
// size: empty when it may be one.
std::string patchProblem(const std::string& path);

// What a patch file is, for the line that tells its load: its kind ("a TFI
// patch"), and for an OPM text the name of its instrument 0, the one the
// instrument reads, when its header line gives one.
std::string patchDescription(const std::string& path);

// What the instrument reads, for messages.
extern const char* const kPatchKinds;
extern const char* const kMediaKinds;

// The file a WAV named `path` is written to: `path` with its symbolic links
// followed to their end, in a folder named without links. False with `error`
// set when that is not a regular file or a new file in an existing folder
// (a folder, a device, a pipe, a file the system links to by a made-up name),
// or the links go round.
bool resolveOutput(const std::string& path, std::string& resolved, std::string& error);

// The WAV being written: a temporary file beside the target, made with the
// permissions of a new file (0666 less the umask), removed unless committed,
// also when the process is stopped by SIGINT, SIGTERM, SIGHUP or SIGPIPE
// while it exists. A signal ignored when the temporary is made (SIGHUP under
// nohup) stays ignored.
class WavOutput {
public:
    WavOutput() = default;
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;
    ~WavOutput();

    // Creates the temporary beside the file `target` resolves to (see
    // resolveOutput); false with `error` set when that is not a regular file
    // (or a new one) or its folder cannot take it.
    bool open(const std::string& target, std::string& error);
    const std::string& path() const { return temporary; }
    // Renames the temporary onto the resolved file.
    bool commit(std::string& error);
    // Removes the temporary.
    void discard();

private:
    std::string target;
    std::string temporary;
};

} // namespace morvane
