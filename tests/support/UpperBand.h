// The 4-16 kHz band of a sound, where a resampler's hand-over rings if it
// rings at all: four second-order Butterworth sections (two high-passes at
// 4 kHz, two low-passes at 16 kHz) over one channel.
#pragma once

#include <cmath>
#include <numbers>

namespace testsupport {

class UpperBand {
public:
    explicit UpperBand(double rate) {
        for (int i = 0; i < 4; ++i) {
            const bool high = i < 2;
            const double w = 2.0 * std::numbers::pi * (high ? 4000.0 : 16000.0) / rate;
            const double alpha = std::sin(w) / std::numbers::sqrt2; // Q = 1 / sqrt(2)
            const double c = std::cos(w);
            const double edge = (high ? 1.0 + c : 1.0 - c) / 2.0, a0 = 1.0 + alpha;
            sections[i] = {{edge / a0, (high ? -2.0 : 2.0) * edge / a0, edge / a0},
                           {-2.0 * c / a0, (1.0 - alpha) / a0}};
        }
    }
    double operator()(double x) {
        for (Section& s : sections) {
            const double y = s.b[0] * x + s.z[0];
            s.z[0] = s.b[1] * x - s.a[0] * y + s.z[1];
            s.z[1] = s.b[2] * x - s.a[1] * y;
            x = y;
        }
        return x;
    }

private:
    struct Section {
        double b[3];
        double a[2];
        double z[2] = {};
    };
    Section sections[4];
};

} // namespace testsupport
