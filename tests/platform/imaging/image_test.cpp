/*
 * Exercises image storage and views, colour tags, rendering in bands, cancellation tokens,
 * parallel row loops and scratch memory. Pixel checks fill an image with patternImage and compare
 * views with difference, where an empty string means equal. Band checks put CountingSource between
 * the renderer and an image to see which rows were requested. Several tests touch state that
 * outlives a single call: the imaging thread count, the current cancellation token, the kept
 * scratch bytes and the CPU affinity. They put it back through a scope or an explicit reset, so
 * that later tests do not inherit it.
 */
#include "imaging_test_support.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/scratch.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace {

using namespace imaging;
using imaging_test::difference;
using imaging_test::patternImage;

// A source that records which rows were asked for.
class CountingSource : public BandSource {
public:
    explicit CountingSource(Image image) : image_(std::move(image)) {}
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    PixelFormat format() const override { return image_.format(); }
    ColorTag colorTag() const override { return image_.colorTag(); }
    // The request is recorded before it is forwarded, so a refused one is listed as well. Nothing
    // guards the list, so calls must come from one thread at a time.
    ImagingStatus renderRows(int y0, int n, const MutableImageView& destination) const override {
        calls.push_back({y0, n});
        return image_.renderRows(y0, n, destination);
    }
    // Pairs of first row and row count, not begin and end, in the order of the calls; mutable
    // because renderRows is const.
    mutable std::vector<std::pair<int, int>> calls;

private:
    Image image_;
};

TEST(Image, CreateZeroFillsAndPadsRowsToFourBytes) {
    auto image = Image::create(3, 2, PixelFormat::rgb8());
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->rowBytes(), 12u);  // 9 bytes of pixels, padded
    // The loop runs over rowBytes rather than the 9 pixel bytes, so the 3 padding bytes must be
    // zero too.
    for (int y = 0; y < 2; ++y) {
        for (std::size_t i = 0; i < image->rowBytes(); ++i) EXPECT_EQ(image->row(y)[i], 0);
    }
    EXPECT_EQ(image->colorTag(), ColorTag::sRGB());
    EXPECT_FALSE(image->resolution());
}

TEST(Image, SizesThatCannotBeMadeAreErrorsNotCrashes) {
    struct Case {
        int width, height;
        ImagingErrorCode code;
    };
    for (const Case& c : {Case{0, 10, ImagingErrorCode::invalidArgument}, Case{10, -1, ImagingErrorCode::invalidArgument},
                          Case{INT_MAX, INT_MAX, ImagingErrorCode::tooLarge},
                          // 3.2 PB: the byte count fits 64 bits but is over the 1 TiB cap.
                          Case{2'000'000'000, 100'000, ImagingErrorCode::tooLarge}}) {
        auto image = Image::create(c.width, c.height, PixelFormat::rgbaF());
        ASSERT_FALSE(image) << c.width << " x " << c.height;
        EXPECT_EQ(image.error().code, c.code);
    }
    // A double negative: the widest row must have a size, since INT_MAX pixels of 16 bytes come to
    // about 34 GB, which fits 64 bits.
    EXPECT_FALSE(Image::rowBytesFor(INT_MAX, PixelFormat::rgbaF()) == std::nullopt);
    EXPECT_EQ(Image::rowBytesFor(0, PixelFormat::gray8()), std::nullopt);
}

TEST(Image, CloneIsDeepAndMoveEmptiesTheSource) {
    Image original = patternImage(5, 4, PixelFormat::rgba16());
    original.setResolution(Resolution{300, 150});
    original.setColorTag(ColorTag::rommRGB());
    auto copy = original.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(difference(original.view(), copy->view()), "");
    EXPECT_EQ(copy->resolution(), (Resolution{300, 150}));
    EXPECT_EQ(copy->colorTag(), ColorTag::rommRGB());
    // Changing the lowest bit of one sample in the copy must show up as a difference; if the two
    // images shared memory, both would change and still compare equal.
    copy->rowAs<std::uint16_t>(0)[0] ^= 1;
    EXPECT_NE(difference(original.view(), copy->view()), "");

    Image moved = std::move(original);
    // The source is read after the move on purpose: a moved-from Image has to be empty with width
    // 0, not merely in some valid state.
    EXPECT_TRUE(original.empty());
    EXPECT_EQ(original.width(), 0);
    EXPECT_EQ(moved.width(), 5);
}

TEST(Image, ValueOfAFailedResultThrowsInsteadOfReadingGarbage) {
    auto image = Image::create(0, 0, PixelFormat::gray8());
    EXPECT_THROW((void)image.value(), std::logic_error);
}

TEST(ImageView, SubviewSharesRowsAndClips) {
    Image image = patternImage(10, 8, PixelFormat::gray16());
    // The rectangle asks for 10 x 10 from (6, 5) in a 10 x 8 image, so it is clipped to 10 - 6 = 4
    // columns and 8 - 5 = 3 rows.
    const ImageView part = image.view().subview({6, 5, 10, 10});
    ASSERT_EQ(part.width(), 4);
    ASSERT_EQ(part.height(), 3);
    // Column 6 of a 16-bit gray row is 6 * 2 = 12 bytes in, and the equal pointers show that
    // nothing was copied.
    EXPECT_EQ(part.row(0), image.row(5) + 12);
    EXPECT_TRUE(image.view().subview({20, 20, 5, 5}).empty());
}

TEST(ColorTag, IccTagsCompareByTheirBytes) {
    EXPECT_EQ(ColorTag::icc({1, 2, 3}), ColorTag::icc({1, 2, 3}));
    EXPECT_FALSE(ColorTag::icc({1, 2, 3}) == ColorTag::icc({1, 2, 4}));
    EXPECT_FALSE(ColorTag::sRGB() == ColorTag::device());
    EXPECT_TRUE(ColorTag::sRGB().iccBytes().empty());
}

TEST(BandSource, RenderRowsRefusesMismatchedDestinations) {
    Image image = patternImage(4, 4, PixelFormat::rgb8());
    auto wrongFormat = Image::create(4, 2, PixelFormat::rgb16());
    auto wrongWidth = Image::create(3, 2, PixelFormat::rgb8());
    auto right = Image::create(4, 2, PixelFormat::rgb8());
    EXPECT_FALSE(image.renderRows(0, 2, wrongFormat->mutableView()));
    EXPECT_FALSE(image.renderRows(0, 2, wrongWidth->mutableView()));
    EXPECT_FALSE(image.renderRows(3, 2, right->mutableView()));   // past the last row
    EXPECT_FALSE(image.renderRows(-1, 1, right->mutableView()));
    // 2 + 2 = 4 just reaches the height, so this is the last range that is accepted. Image rows 2
    // and 3 land in destination rows 0 and 1.
    ASSERT_TRUE(image.renderRows(2, 2, right->mutableView()));
    EXPECT_EQ(difference(image.view().subview({0, 2, 4, 2}), right->view()), "");
}

TEST(RenderInBands, BandsCoverTheImageInOrderWithTheLastOneShort) {
    CountingSource source(patternImage(7, 10, PixelFormat::gray8()));
    std::vector<int> starts;
    auto target = Image::create(7, 10, PixelFormat::gray8());
    ASSERT_TRUE(renderInBands(source, target->mutableView(), 4, [&](int y0, const MutableImageView& band) {
        starts.push_back(y0);
        // Ten rows in bands of four start at 0, 4 and 8, which leaves 10 - 8 = 2 rows for the last
        // band.
        EXPECT_EQ(band.height(), y0 == 8 ? 2 : 4);
        return success();
    }));
    EXPECT_EQ(starts, (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(source.calls, (std::vector<std::pair<int, int>>{{0, 4}, {4, 4}, {8, 2}}));
    Image expected = patternImage(7, 10, PixelFormat::gray8());
    EXPECT_EQ(difference(expected.view(), target->view()), "");
}

TEST(RenderInBands, DefaultBandsHold64MiBOfRows) {
    // The quotient is rounded down so that a band stays within the limit: 67108864 / 800 =
    // 83886.08 gives 83886.
    EXPECT_EQ(bandRowsForByteLimit(800), 83886);
    EXPECT_EQ(bandRowsForByteLimit(80000), 838);
    EXPECT_EQ(bandRowsForByteLimit(8), 8388608);
    // The last argument is a lower bound, not a multiple: 67108864 / 48960 gives 1370, which
    // stands although 64 does not divide it. In the next case not one row of 1 GiB fits, so the
    // result is raised to 64.
    EXPECT_EQ(bandRowsForByteLimit(8 * 6120, defaultBandBytes, 64), 1370);
    EXPECT_EQ(bandRowsForByteLimit(std::size_t{1} << 30, defaultBandBytes, 64), 64);
}

TEST(RenderInBands, SinkSeesStoredImagesInPlaceAndStopsAtTheFirstError) {
    Image image = patternImage(3, 9, PixelFormat::rgba8());
    std::vector<const std::uint8_t*> bands;
    auto status = renderInBands(image, [&](int y0, const ImageView& band) -> ImagingStatus {
        bands.push_back(band.data());
        // Nine rows in bands of four would start at 0, 4 and 8. Failing at 4 means the band at 8
        // must not arrive, and the sink's own error must come back unchanged.
        if (y0 == 4) return makeError(ImagingErrorCode::fileError, "disk full");
        return success();
    }, 4);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "disk full");
    // The band pointers equal the image's row pointers, so a stored image reaches the sink without
    // a copy.
    EXPECT_EQ(bands, (std::vector<const std::uint8_t*>{image.row(0), image.row(4)}));
}

TEST(RenderCancellation, ACancelledTokenStopsBeforeAnyBand) {
    CountingSource source(patternImage(4, 8, PixelFormat::gray8()));
    auto token = std::make_shared<RenderCancellation>();
    token->cancel();
    RenderCancellation::Scope scope(token);
    auto status = renderInBands(source, [](int, const ImageView&) { return success(); }, 2);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ImagingErrorCode::cancelled);
    // The check has to come before the first renderRows call, not just before the sink runs.
    EXPECT_TRUE(source.calls.empty());
}

TEST(RenderCancellation, CancellingBetweenBandsStopsAtTheNextBand) {
    CountingSource source(patternImage(4, 8, PixelFormat::gray8()));
    auto token = std::make_shared<RenderCancellation>();
    RenderCancellation::Scope scope(token);
    int bands = 0;
    auto status = renderInBands(source, [&](int, const ImageView&) {
        // The sink itself still reports success for band 2, so the error can only come from the
        // renderer looking at the token before the third of the four bands.
        if (++bands == 2) token->cancel();
        return success();
    }, 2);
    EXPECT_EQ(status.error().code, ImagingErrorCode::cancelled);
    EXPECT_EQ(bands, 2);
}

TEST(RenderCancellation, ScopesRestoreThePreviousTokenAndStayOnTheirThread) {
    EXPECT_EQ(RenderCancellation::current(), nullptr);
    auto outer = std::make_shared<RenderCancellation>();
    auto inner = std::make_shared<RenderCancellation>();
    {
        RenderCancellation::Scope first(outer);
        {
            RenderCancellation::Scope second(inner);
            EXPECT_EQ(RenderCancellation::current(), inner);
            // Starts as inner, not null, so that the null expected below proves the other thread
            // really wrote it.
            std::shared_ptr<RenderCancellation> seenElsewhere = inner;
            std::thread([&] { seenElsewhere = RenderCancellation::current(); }).join();
            EXPECT_EQ(seenElsewhere, nullptr);
        }
        EXPECT_EQ(RenderCancellation::current(), outer);
    }
    EXPECT_EQ(RenderCancellation::current(), nullptr);
    EXPECT_FALSE(RenderCancellation::currentIsCancelled());
}

TEST(ParallelForRows, CoversEveryRowOnceAndPropagatesExceptions) {
    // One thread, a fixed few, and 0, which leaves the choice to the library.
    for (int threads : {1, 3, 0}) {
        setImagingThreadCount(threads);
        // Ranges may run at the same time, so the counters are atomic; a row handled twice shows
        // as 2 and a skipped one as 0.
        std::vector<std::atomic<int>> seen(1000);
        parallelForRows(1000, 7, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) seen[static_cast<std::size_t>(y)]++;
        });
        for (const auto& count : seen) EXPECT_EQ(count.load(), 1);
        std::vector<std::atomic<int>> ranged(1000);
        parallelForRanges(1000, 3, 4, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) ranged[static_cast<std::size_t>(y)]++;
        });
        for (const auto& count : ranged) EXPECT_EQ(count.load(), 1);
        EXPECT_THROW(parallelForRows(1000, 1, [](int begin, int) {
                         if (begin > 0) throw std::runtime_error("boom");
                         // With one thread the loop may arrive as a single range starting at 0,
                         // where the test above would not throw, so this line makes that case fail
                         // as well.
                         if (imagingThreadCount() == 1) throw std::runtime_error("boom");
                     }),
                     std::runtime_error);
    }
    // The setting is shared by the process; a fixed count left here would upset the affinity test
    // below, which expects the automatic one.
    setImagingThreadCount(0);
}

// Rows a worker renders belong to the caller's render: they see its token while they work, and nothing after.
TEST(ParallelForRows, WorkersSeeTheCallersCancellationTokenForTheLengthOfTheLoop) {
    auto token = std::make_shared<RenderCancellation>();
    std::atomic<int> withToken{0}, ranges{0};
    {
        RenderCancellation::Scope scope(token);
        parallelForRanges(64, 1, 4, [&](int, int) {
            ++ranges;
            if (RenderCancellation::current() == token) ++withToken;
        });
    }
    // How many ranges the loop is cut into is left open, so the two counts are compared with each
    // other instead of with a fixed number.
    EXPECT_EQ(withToken.load(), ranges.load());
    std::atomic<int> stale{0};
    // The same loop without a scope: a worker that kept the token from the loop above would be
    // counted here.
    parallelForRanges(64, 1, 4, [&](int, int) {
        if (RenderCancellation::current()) ++stale;
    });
    EXPECT_EQ(stale.load(), 0);
}

TEST(ScratchBuffer, BlocksAreKeptForReuseOnlyWhileAScopeIsOpen) {
    const std::size_t large = Image::hugePageThreshold + 12345;
    // Precondition of all the byte counts below: no scope is open and nothing is kept from an
    // earlier test.
    EXPECT_EQ(ScratchScope::keptBytes(), 0u);
    std::uint8_t* first = nullptr;
    {
        ScratchScope scope;
        {
            // The inner block ends the buffer's life while the scope is still open, which is what
            // hands its memory to the scope for reuse.
            ScratchBuffer buffer(large);
            ASSERT_GE(buffer.size(), large);
            first = buffer.data();
            first[large - 1] = 7;  // the whole block is usable
        }
        EXPECT_GE(ScratchScope::keptBytes(), large);
        ScratchBuffer smaller(1000);  // the kept block is the only one large enough, and it is reused
        EXPECT_EQ(smaller.data(), first);
        // A block in use does not count as kept, so the total falls back to 0 as soon as smaller
        // takes it.
        EXPECT_EQ(ScratchScope::keptBytes(), 0u);
        const MutableImageView rows = smaller.view(10, 3, PixelFormat::rgb8());
        // Scratch views are packed without padding: 10 pixels of 3 bytes give 30, where an Image
        // would round up to 32. Row 2 therefore starts at 2 * 30 = 60.
        EXPECT_EQ(rows.rowBytes(), 30u);
        EXPECT_EQ(rows.row(2), first + 60);
    }
    EXPECT_EQ(ScratchScope::keptBytes(), 0u);  // the last scope gave everything back
    {
        ScratchBuffer outside(100);
    }
    EXPECT_EQ(ScratchScope::keptBytes(), 0u);  // without a scope nothing is kept
}

TEST(ParallelForRows, NestedAndConcurrentLoopsDoNotDeadlock) {
    std::atomic<int> rows{0};
    // A second thread runs its own loops while this one runs nested loops, so both compete for the
    // workers. A deadlock would show as a test that never ends.
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) parallelForRows(64, 1, [&](int b, int e) { rows += e - b; });
    });
    for (int i = 0; i < 50; ++i) {
        parallelForRows(16, 1, [&](int b, int e) {
            // The inner loop runs once for each outer range, so its 4 rows are weighted by the e -
            // b outer rows it stands for. The sum is 16 * 4 = 64 however the outer loop is split.
            parallelForRows(4, 1, [&](int bb, int ee) { rows += (ee - bb) * (e - b); });
        });
    }
    other.join();
    EXPECT_EQ(rows.load(), 50 * 64 + 50 * 16 * 4);
}

// A process pinned to fewer cores than the machine has (taskset, a container, a CI runner) sizes its loops by
// the cores it may use; the loops still cover every row.
TEST(ParallelForRows, ThreadCountFollowsTheAffinityMask) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(original), &original), 0);
    // The first core the process may use is not always core 0, and pinning to a core outside the
    // allowed set would fail.
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
    const int pinned = imagingThreadCount();
    std::atomic<int> rows{0};
    parallelForRows(100, 1, [&](int b, int e) { rows += e - b; });
    // The original mask goes back before the results are checked, so a wrong count does not leave
    // the thread pinned for later tests.
    ASSERT_EQ(::sched_setaffinity(0, sizeof(original), &original), 0);
    EXPECT_EQ(pinned, 1);
    EXPECT_EQ(rows.load(), 100);
    // With the mask restored the count must follow at once, so it cannot be cached from the pinned
    // call. It is capped at 64, so 96 allowed cores would give 64.
    EXPECT_EQ(imagingThreadCount(), std::min(CPU_COUNT(&original), 64));
}

}  // namespace
