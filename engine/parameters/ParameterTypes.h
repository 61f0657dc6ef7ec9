#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// The stored type of a parameter's value. Fixed at construction.
enum ParameterType : std::int32_t {
    TypeDouble = 0,
    TypeString = 1,
    TypeBool = 2,
    TypeInt = 3,
};

// How a double parameter's value maps to and from the normalised 0..1
// position. Int parameters always map linearly. Other numbers are unknown
// curves: they normalise to 0 and cannot be mapped back.
enum ParameterCurve : std::int32_t {
    CurveLinear = 0,
    CurveSquare = 1,
    CurveCube = 2,
    CurveFrequency = 3, // 20 Hz at 0 to 20480 Hz at 1, whatever the user range
    CurveCubeGain = 4,  // cube curve of a linear gain shown in dB
    CurveDecibel = 5,
    CurveSteps = 6,     // whole steps over the user range
};

// Maxima of linear gain parameters.
inline constexpr double GainLimit10dB = 3.1622776601683795;
inline constexpr double GainLimit12dB = 3.981071705534973;
inline constexpr double GainLimit15dB = 5.623413251903491;
inline constexpr double GainLimit20dB = 10.0;
inline constexpr double GainLimit50dB = 316.22776601683796;
inline constexpr double GainLimit100dB = 100000.0;

// The state of one parameter inside a module preset. Only the value field of
// the parameter's type is meaningful. The user range is stored only where it
// differs from the parameter's default user range (the has flags).
struct ParameterPresetRecord {
    bool boolValue = false;
    std::string stringValue;
    std::int32_t intValue = 0;
    double doubleValue = 0.0;
    double userMin = 0.0;
    bool hasUserMin = false;
    double userMax = 0.0;
    bool hasUserMax = false;
    double mutationFactor = 0.0;
    bool lockedForRandom = false;
    bool saveable = false;
};

} // namespace kestro
