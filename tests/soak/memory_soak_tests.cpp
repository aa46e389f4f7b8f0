// Hundreds of pictures in one view: the memory the process holds must stay
// flat once the first pictures have been computed. The figures are printed.
#include "soaktools.h"

#include <QFile>

#include <gtest/gtest.h>

#include <iostream>
#include <random>

using namespace Soak;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kWarmUp = 50;
constexpr int kPictures = 400;
constexpr qint64 kAllowedGrowthKiB = 8 * 1024;

// The resident set of this process in KiB (VmRSS), or -1.
qint64 ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

TEST(MemorySoak, HundredsOfPicturesKeepTheMemoryFlat) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's own bookkeeping grows with every allocation; its leak "
                        "checker covers this build";
    }
    if (ResidentKiB() < 0) {
        GTEST_SKIP() << "no /proc/self/status here";
    }
    TDSMandel view;
    view.RefreshMode = rmTimer;
    view.MaxIterAuto = false;
    view.SetThreadCount(2);
    SetView(view, 64, 48, -0.7436438870L, 0.1318259042L, 0.05L);
    view.SetMaxIter(400);
    int finished = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] { ++finished; });

    std::mt19937 rng(400);
    qint64 warm = -1;
    for (int picture = 1; picture <= kPictures; ++picture) {
        // In and out by turns around points near the centre, with a new
        // palette now and then: the view stays in the same region.
        view.SetZoomDirection(picture % 2 ? zdIn : zdOut);
        if (picture % 25 == 0) {
            view.SetPalette(int(rng() % 15));
        }
        const int before = finished;
        view.ZoomAtPoint(28 + int(rng() % 8), 20 + int(rng() % 8));
        ASSERT_TRUE(SpinUntil([&] { return finished > before; })) << "picture " << picture;
        if (picture == kWarmUp) {
            warm = ResidentKiB();
        }
    }
    ASSERT_TRUE(WaitSettled(view));
    const qint64 end = ResidentKiB();
    std::cout << "[ memory ] " << kPictures << " pictures of 64 x 48: VmRSS " << warm
              << " KiB after " << kWarmUp << ", " << end << " KiB after " << kPictures
              << " (growth " << end - warm << " KiB)" << std::endl;
    ::testing::Test::RecordProperty("pictures", kPictures);
    ::testing::Test::RecordProperty("rss_after_warm_up_kib", int(warm));
    ::testing::Test::RecordProperty("rss_at_end_kib", int(end));
    EXPECT_LT(end - warm, kAllowedGrowthKiB);
}

} // namespace
