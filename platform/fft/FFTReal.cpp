#include "platform/fft/FFTReal.h"

#include "platform/log/TraceLog.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

// The transforms run on FFTW's real-to-complex and complex-to-real plans,
// planned out of place between two buffers the object owns. Caller arrays are
// copied in and out, so the plans never see an array of unknown alignment,
// the caller may pass the same array for input and output, and execution
// stays on plan kinds that do not allocate. The packing step turns FFTW's
// N/2 + 1 complex bins into the N-double layout of the header.

namespace kestro {

namespace {

// FFTW's planner is not thread safe; contexts are built on more than one
// thread (instances, adapters, tests).
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

bool isSupportedLength(std::uint32_t n) {
    return n != 0 && n <= FFTReal::kMaxLength && (n & (n - 1)) == 0;
}

} // namespace

struct FFTReal::Impl {
    std::uint32_t n = 0;
    double* real = nullptr;             // n doubles
    fftw_complex* spectrum = nullptr;   // n / 2 + 1 bins
    fftw_plan forwardPlan = nullptr;
    fftw_plan backwardPlan = nullptr;

    // Takes the planner lock.
    bool create(std::uint32_t length) {
        n = length;
        real = static_cast<double*>(fftw_malloc(sizeof(double) * n));
        spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
        if (!real || !spectrum)
            return false;
        std::lock_guard<std::mutex> lock(plannerMutex());
        // Estimated plans: measuring would take seconds for the largest sizes
        // and give slightly different rounding from run to run.
        const int size = static_cast<int>(n);
        forwardPlan = fftw_plan_dft_r2c_1d(size, real, spectrum, FFTW_ESTIMATE);
        backwardPlan = fftw_plan_dft_c2r_1d(size, spectrum, real, FFTW_ESTIMATE);
        return forwardPlan && backwardPlan;
    }

    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(plannerMutex());
            if (forwardPlan)
                fftw_destroy_plan(forwardPlan);
            if (backwardPlan)
                fftw_destroy_plan(backwardPlan);
        }
        fftw_free(spectrum);
        fftw_free(real);
    }
};

FFTReal::FFTReal(std::uint32_t length) : length_(length) {
    if (!isSupportedLength(length)) {
        TraceLog::errorf("FFTReal: unsupported length %u", length);
        return;
    }
    auto impl = std::make_unique<Impl>();
    if (!impl->create(length)) {
        TraceLog::errorf("FFTReal: could not prepare a transform of length %u", length);
        return;
    }
    impl_ = std::move(impl);
}

FFTReal::~FFTReal() = default;

void FFTReal::forward(const double* x, double* f) {
    if (!impl_) {
        std::fill(f, f + length_, 0.0);
        return;
    }
    const std::uint32_t n = length_;
    const std::uint32_t m = n / 2;
    std::copy(x, x + n, impl_->real);
    fftw_execute(impl_->forwardPlan);
    const fftw_complex* bins = impl_->spectrum;
    for (std::uint32_t k = 0; k <= m; ++k)
        f[k] = bins[k][0];
    for (std::uint32_t k = 1; k < m; ++k)
        f[m + k] = -bins[k][1];
}

void FFTReal::backward(const double* f, double* x) {
    if (!impl_) {
        std::fill(x, x + length_, 0.0);
        return;
    }
    const std::uint32_t n = length_;
    const std::uint32_t m = n / 2;
    fftw_complex* bins = impl_->spectrum;
    // DC and Nyquist are real; for N = 1 both are bin 0.
    bins[0][0] = f[0];
    bins[0][1] = 0.0;
    bins[m][0] = f[m];
    bins[m][1] = 0.0;
    for (std::uint32_t k = 1; k < m; ++k) {
        bins[k][0] = f[k];
        bins[k][1] = -f[m + k];
    }
    fftw_execute(impl_->backwardPlan);
    std::copy(impl_->real, impl_->real + n, x);
}

} // namespace kestro
