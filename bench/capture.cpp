// Helper of bench/capture: every screen into a shots folder without hiding,
// against ImageMagick's `import -window root` of the same screens followed by
// the same JPEG encodes and writes. Prints the medians and "ratio: R".
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "framework/fs_files.h"
#include "screen_capture/capture.h"

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void import_screens() {
  const auto screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    const QRect g = screens[i]->geometry();
    QProcess import;
    const QString crop = QString("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
    import.start("import", {"-silent", "-window", "root", "-crop", crop, "ppm:-"});
    import.waitForFinished(-1);
    const QImage image = QImage::fromData(import.readAllStandardOutput(), "PPM");
    if (image.isNull()) {
      std::fprintf(stderr, "import gave no picture of screen %d\n", i + 1);
      std::exit(1);
    }
    const auto at = lq::capture_time_now();
    const std::filesystem::path folder = lq::shots_folder();
    (void)lq::fs::write_atomic(folder / lq::screen_shot_name(at, i), *lq::encode_screenshot(image, lq::kShotQuality));
    (void)lq::preview_data_url(image);
    (void)lq::write_drag_icon(image, i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  std::printf("screens: %lld\n", static_cast<long long>(QGuiApplication::screens().size()));
  for (QScreen* s : QGuiApplication::screens()) {
    std::printf("  %s %dx%d\n", qPrintable(s->name()), s->geometry().width(), s->geometry().height());
  }
  const double ours = median_ms(runs, [] {
    if (auto shots = lq::sidekick_capture_all(std::nullopt); !shots) {
      std::fprintf(stderr, "%s\n", shots.error().c_str());
      std::exit(1);
    }
  });
  const double baseline = median_ms(runs, import_screens);
  std::printf("sidekick_capture_all median of %d: %.1f ms\n", runs, ours);
  std::printf("import -window root + the same encodes, median of %d: %.1f ms\n", runs, baseline);
  std::printf("ratio: %.3f\n", ours / baseline);
  return 0;
}
