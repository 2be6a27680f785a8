// Repainting an image window as the screen does: a 1920 x 1080 view of a
// 4000 x 3000 picture rendered through its paint event (the white area, the
// picture through the Qt painter device, the selection frame) at x1, x16 and
// 1/16, scrolled to the middle of the zoomed picture; and the colour palette
// bar's read-out of the pixel under the cursor.
#include "../../app/pictavodoc.h"
#include "../../ui/pictavoview.h"
#include "../../ui/viewmapping.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The document and its view, made once.
struct CBenchWindow {
    CPictavoDoc document;
    std::unique_ptr<CPictavoView> view;

    CBenchWindow()
    {
        document.m_image.CreateBlank(kWidth, kHeight, 24);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const DWORD colour =
                    DWORD(x * 255 / kWidth) | DWORD(y * 255 / kHeight) << 8 | DWORD((x ^ y) & 0xFF) << 16;
                document.m_image.WritePixel(x, y, &colour);
            }
        // A selection inside the picture, so its frame is drawn too.
        document.m_image.SetSelection(new CImageSelection(RECT{100, 100, kWidth - 100, kHeight - 100}));
        view = std::make_unique<CPictavoView>();
        view->SetDocument(&document);
        document.AddView(view.get());
        view->resize(1920 + 2 * view->frameWidth(), 1080 + 2 * view->frameWidth());
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    ~CBenchWindow() { document.RemoveView(view.get()); }

    void Zoom(UINT id)
    {
        view->OnViewZoomIn(id); // every zoom command takes the same path
        const QSize total = view->GetTotalSize();
        view->ScrollToPosition(
            QPoint(std::max(0, (total.width() - 1920) / 2), std::max(0, (total.height() - 1080) / 2)));
    }
};

CBenchWindow& Window()
{
    static CBenchWindow window;
    return window;
}

// range(0): the zoom command (32770 normal, 32788 x16, 32803 1/16).
void BM_RepaintWindow(benchmark::State& state)
{
    CBenchWindow& window = Window();
    window.Zoom(UINT(state.range(0)));
    QImage screen(window.view->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        window.view->viewport()->render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(screen.width()) * screen.height());
}

void BM_PixelReadout(benchmark::State& state)
{
    CBenchWindow& window = Window();
    window.Zoom(UINT(state.range(0)));
    COLORREF colour = 0;
    int x = 0;
    int y = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(window.view->GetPixelAt(QPoint(100, 100), colour, x, y));
}

} // namespace

BENCHMARK(BM_RepaintWindow)
    ->ArgName("zoom")
    ->Arg(kZoomNormalCommand)
    ->Arg(kZoomInLastCommand)
    ->Arg(kZoomOutLastCommand)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelReadout)
    ->ArgName("zoom")
    ->Arg(kZoomNormalCommand)
    ->Arg(kZoomInLastCommand)
    ->Arg(kZoomOutLastCommand)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
