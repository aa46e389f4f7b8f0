#pragma once

#include "bigfloat.h"
#include "floatexp.h"
#include "kernels.h"
#include "referenceorbit.h"

#include <cstdint>

// A small copy of the set (a minibrot, or a bulb) near a view: the
// component of lowest period whose nucleus may lie within the search disc.
struct TMinibrot {
    int Period = 0;
    // The nucleus, to well within the copy's size.
    TBigFloat X, Y;
    // The copy's size against the whole set's (1 for the set itself), from
    // the orbit of its nucleus: an estimate, good to a small factor.
    FloatExp Size;
    // The width of a view around the nucleus that shows the copy as the
    // whole set's view shows the set.
    FloatExp ViewWidth() const { return Size * FloatExp(16.0 / 3.0); }
    // An iteration limit that shows the copy clear of the haze of points
    // around it that have not escaped yet: a hundred periods.
    int MaxIter() const { return Period > INT32_MAX / 100 ? INT32_MAX : Period * 100; }
};

enum class TMinibrotSearch { Found, NotFound, Aborted };

// The longest period a search for a view of this iteration limit looks
// for: the limit, at least 10,000, at most the longest reference orbit.
int MinibrotMaxPeriod(int maxIter);

// The minibrot of lowest period at most maxPeriod whose nucleus may lie
// within `radius` of (cx, cy); for a centre inside a component, that
// component's. Where the disc finds none (the orbit of its centre escapes
// first, or Newton's method does not settle on a nucleus near it), discs 4,
// 16, ... times as large are searched, up to one that holds the whole set.
// maxPeriod bounds the time a disc takes: NotFound when none finds a copy.
TMinibrotSearch FindNearestMinibrot(const TBigFloat& cx, const TBigFloat& cy,
                                    const FloatExp& radius, int maxPeriod,
                                    const TKernelAbort* abort, TMinibrot& out);
