#pragma once

// The fill controller: region-fill masks computed on one worker thread (or on the calling thread
// when the press's finished preparation already holds the answer) from copies of the reference
// image, delivered queued to the GUI thread, newest request only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>

#include "core/fill/region_fill.h"

namespace morvane {

class BackgroundJobs;

// The most seed points one request uses.
inline constexpr int MAX_FILL_SEEDS = 48;

struct FillBrushOptions {
    int threshold = 18; // per cent, 0..100
    int gap_close = 0;  // pixels bridged, 0..8 used
    bool contiguous = true;
    int expand = 1;     // growth steps; gap_close + expand is capped at 16
    int feather = 0;    // edge softening, 0..12 pixels
};

// A fill's mask image. A hard-edged one is made from the kernel's bits only when its pixels are
// first asked for, since an opaque fill lays its colour from the bits alone; its size and format
// are known without it. Copies share the one image, made once whichever thread asks first.
class FillMask {
public:
    FillMask() = default;
    // A mask made already; not explicit, since any image passed as a mask is one.
    FillMask(QImage image);
    // The hard-edged mask of the pixels of `selected` inside `dirty`.
    FillMask(std::shared_ptr<const BoolPlane> selected, const QRect& dirty);

    // The queries of the image, answered without making it.
    bool isNull() const;
    QSize size() const;
    QImage::Format format() const;
    int depth() const;

    // Throws std::bad_alloc when the image cannot be made; a later call tries again.
    const QImage& image() const;

private:
    struct Pending;
    QImage _made;
    std::shared_ptr<Pending> _pending;
};

struct FillBrushResult {
    // The size of `dirty`: opaque white on selected pixels, transparent elsewhere; straight
    // RGBA8888 when hard-edged, premultiplied ARGB32 with soft edges when feathered.
    FillMask mask;
    QRect dirty;                     // bounding box of the selected pixels, reference pixels
    bool transparent_target = false; // an accepted seed lay on a nearly transparent pixel
    int pixel_count = 0;             // selected pixels before feathering
    int threshold = 0;               // the request's threshold clamped to 0..100
    int seed_count = 0;              // seeds that contributed a region
    // The kernel's plane of the whole reference when `mask` is hard-edged: the same pixels at
    // one bit each, for laying the patch without reading the mask.
    std::shared_ptr<const BoolPlane> selected;
};

// The gesture's points thinned evenly to at most 48 (first and last always kept), rounded to
// pixels (halves to even), without points outside width x height or repeated pixels.
std::vector<FillSeed> _bounded_seed_points(const QList<QPointF>& points, int width, int height);

// The image as straight RGBA8888 and a grid viewing its memory: the grid is valid only while
// the returned image lives.
std::pair<QImage, RgbaGrid> _rgba_array(const QImage& image);

// The mask image of the selected pixels' bounding box, that box and the pixel count; with
// feather (0..12) > 0 the edges are softened by shrinking and re-enlarging. A null image, an
// empty rectangle and 0 when nothing is selected.
std::tuple<QImage, QRect, int> _mask_image(const BoolPlane& selected, int feather);

// The work of one request, callable directly. No value when the reference is null, no seed
// lies inside it or no region is found.
std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     int threshold = 18, int gap_close = 0, bool contiguous = true,
                                                     int expand = 1, int feather = 0);
std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     const FillBrushOptions& options);

// A fill's region worked out from the gesture's first point at the press, while the pen is
// still moving, for the request that its release makes on the same reference.
class FillPreparation;

// How a request used a preparation made at its press.
enum class PreparedUse {
    none,       // not at all: another reference, threshold or seed colour
    candidates, // the candidate plane of the prepared colour, for the kernel
    region,     // the prepared region was the answer
};

// The work of a preparation, callable directly: the region of `first`'s pixel in `reference`.
// None when the reference is not premultiplied ARGB32 or the point lies outside it. `stop` is
// asked where a cancellation is, as if the preparation had been cancelled there.
std::shared_ptr<FillPreparation> _prepare_fill(const QImage& reference, QPointF first,
                                               const FillBrushOptions& options, const FillStop& stop = {});
// Whether a preparation ran to its end and found its region; for tests.
bool _prepared_region_found(const FillPreparation& prepared);

// The work of one request given the preparation made at its press (or none): the result is the
// one without it, bit for bit. `use`, when given, says how the preparation served.
std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     const FillBrushOptions& options, FillPreparation* prepared,
                                                     PreparedUse* use = nullptr);

class FillTask;

class FillBrushController : public QObject {
    Q_OBJECT

public:
    // The work a task runs; build_fill_brush_mask unless a test substitutes its own.
    using MaskBuilder = std::function<std::optional<FillBrushResult>(const QImage&, const QList<QPointF>&,
                                                                     const FillBrushOptions&)>;

    explicit FillBrushController(QObject* parent = nullptr);
    FillBrushController(MaskBuilder builder, QObject* parent);
    // Tasks not yet started are dropped; a running one is waited for and its outcome discarded.
    ~FillBrushController() override;

    // Queues a fill of copies of `reference` and `points`; returns the request id at once
    // (1, 2, 3 ...). Only the newest request's outcome is ever delivered. An unfeathered request
    // the press's finished preparation answers is worked out here; either way the outcome arrives
    // through the event queue, never inside this call.
    int request_fill(const QImage& reference, const QList<QPointF>& points, const FillBrushOptions& options = {});

    // Queues the region of `first`'s pixel in `reference` ahead of the request the gesture's
    // release will make; nothing is delivered for it. A newer preparation replaces this one, and a
    // request for another reference, threshold or seed colour drops it unused.
    void prepare_fill(const QImage& reference, QPointF first, const FillBrushOptions& options = {});
    // Drops the preparation no request has taken.
    void cancel_preparation();
    // Whether a preparation waits for its request; for tests.
    bool _preparation_waiting() const { return bool(_preparation); }
    // Blocks until the worker has run everything queued; for tests and benchmarks.
    void _wait_for_worker();

    // Requests answered from a finished preparation without the worker; for tests.
    int _answered_here() const { return _answered_here_count; }

    int active_request_id() const { return _active_request_id; }
    // Requests whose outcome has not reached this thread yet.
    int pending_count() const { return int(_tasks.size()); }

Q_SIGNALS:
    // The newest request's outcome: a result, or no value when no region was found.
    void fill_ready(int request_id, std::optional<morvane::FillBrushResult> result);
    // The newest request failed inside the worker; the text says why.
    void failed(QString message);

private:
    void _task_finished(int request_id, const std::optional<FillBrushResult>& result);
    void _task_failed(int request_id, const QString& message);

    MaskBuilder _builder;
    std::unique_ptr<BackgroundJobs> _jobs; // one kept worker: requests and preparations in order
    int _last_request_id = 0;
    int _active_request_id = 0;
    std::map<int, std::shared_ptr<FillTask>> _tasks;
    // Only the kernel's own work has preparations; a substituted builder takes none.
    bool _prepares = false;
    std::shared_ptr<FillPreparation> _preparation;
    int _answered_here_count = 0;
};

} // namespace morvane

Q_DECLARE_METATYPE(std::optional<morvane::FillBrushResult>)
