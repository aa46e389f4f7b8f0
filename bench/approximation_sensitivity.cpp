// How much a view's escape counts move under errors above a double's
// rounding: the step-by-step perturbation against direct iteration in MPFR,
// the same after moving every point by a tiny part of its distance from the
// centre, and merged steps whose radii allow a larger error. At the seahorse
// at width 1e-14 (the default) the first few looser radii already change
// more counts than the 0.1 % the fast path may change.
//
//   approximation_sensitivity [--center X,Y] [--width W] [--size WxH]
//                             [--maxiter N] [--every K]
//
// Every K-th pixel of each row and column of the picture is sampled.
#include "bigfloat.h"
#include "perturbation.h"
#include "referenceorbit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string Re = "-0.743643887037151", Im = "0.131825904205330", Width = "1e-14";
    int W = 640, H = 480, MaxIter = 5000, Every = 8;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--center" && value.find(',') != std::string::npos) {
            o.Re = value.substr(0, value.find(','));
            o.Im = value.substr(value.find(',') + 1);
        } else if (name == "--width") {
            o.Width = value;
        } else if (name == "--size" && std::sscanf(value.c_str(), "%dx%d", &o.W, &o.H) == 2) {
        } else if (name == "--maxiter") {
            o.MaxIter = std::atoi(value.c_str());
        } else if (name == "--every") {
            o.Every = std::atoi(value.c_str());
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && o.W >= 2 && o.H >= 2 && o.MaxIter >= 1 && o.Every >= 1;
}

double Percent(long part, long whole) {
    return 100.0 * double(part) / double(whole);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [--center X,Y] [--width W] [--size WxH] [--maxiter N] "
                     "[--every K]\n",
                     argv[0]);
        return 2;
    }
    TBigFloat width;
    if (!TBigFloat::Parse(o.Width, 64, width)) {
        std::fprintf(stderr, "bad width\n");
        return 2;
    }
    const FloatExp w = width.ToFloatExp();
    const FloatExp h = w * FloatExp(double(o.H - 1) / (o.W - 1));
    const long bits = ReferencePrecisionBits(w, o.W);
    TBigFloat cx, cy;
    if (!TBigFloat::Parse(o.Re, bits, cx) || !TBigFloat::Parse(o.Im, bits, cy)) {
        std::fprintf(stderr, "bad centre\n");
        return 2;
    }
    TReferenceOrbit ref;
    ref.Compute(cx, cy, bits, o.MaxIter);
    const bool extended =
        LessNonNegative(w * FloatExp(1.0 / (o.W - 1)), FloatExp(kPerturbationDoubleSpacing));
    const FloatExp dcMax = Sqrt(w * w + h * h).Scaled(-1);

    const double shifts[] = {1e-15, 1e-12, 1e-9};
    const int epsilons[] = {53, 50, 48, 46, 44, 40, 30, 24};
    std::vector<TBlaTable> tables;
    for (const int e : epsilons) {
        tables.emplace_back(ref, dcMax.ToDouble(), std::ldexp(1.0, -e));
    }
    long points = 0, plainRight = 0;
    std::vector<long> shifted(std::size(shifts));
    std::vector<long> mergedPlain(tables.size()), mergedRight(tables.size());
    std::vector<int64_t> steps(tables.size());
    int64_t iterations = 0;
    TReferenceOrbit direct;
    for (int y = 0; y < o.H; y += o.Every) {
        for (int x = 0; x < o.W; x += o.Every) {
            const FloatExpComplex dc{w * FloatExp(double(x) / (o.W - 1) - 0.5),
                                     h * FloatExp(double(y) / (o.H - 1) - 0.5)};
            // The point itself in MPFR: its orbit ends where it escapes.
            direct.Compute(cx.Plus(dc.X), cy.Plus(dc.Y), bits + 64, o.MaxIter);
            const int truth = direct.Escaped() ? direct.Last() : kPerturbationInside;
            TPointFigures f;
            const int plain = PerturbationCount(ref, dc, o.MaxIter, extended, nullptr, {}, &f);
            iterations += f.Steps;
            ++points;
            plainRight += plain == truth;
            for (size_t k = 0; k < std::size(shifts); ++k) {
                const FloatExp by(1 + shifts[k]);
                shifted[k] +=
                    PerturbationCount(ref, {dc.X * by, dc.Y * by}, o.MaxIter, extended) == plain;
            }
            for (size_t k = 0; k < tables.size(); ++k) {
                TPerturbationAids aids;
                aids.Bla = &tables[k];
                TPointFigures g;
                const int merged =
                    PerturbationCount(ref, dc, o.MaxIter, extended, nullptr, aids, &g);
                mergedPlain[k] += merged == plain;
                mergedRight[k] += merged == truth;
                steps[k] += g.Steps;
            }
        }
    }
    std::printf("%ld points of %dx%d, width %s, MaxIter %d\n", points, o.W, o.H, o.Width.c_str(),
                o.MaxIter);
    std::printf("step by step against MPFR: %.3f %% agree\n", Percent(plainRight, points));
    for (size_t k = 0; k < std::size(shifts); ++k) {
        std::printf("dc times 1 + %g: %.3f %% agree with the unmoved points\n", shifts[k],
                    Percent(shifted[k], points));
    }
    std::printf("%-10s %8s %12s %12s\n", "radii", "steps %", "plain %", "MPFR %");
    for (size_t k = 0; k < tables.size(); ++k) {
        std::printf("eps 2^-%-3d %8.1f %12.3f %12.3f\n", epsilons[k],
                    100.0 * double(steps[k]) / double(iterations), Percent(mergedPlain[k], points),
                    Percent(mergedRight[k], points));
    }
    return 0;
}
