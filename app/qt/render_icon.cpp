// vanto-render-icon SVG OUTDIR SIZE...: renders the clock icon as
// OUTDIR/vanto-zarn-SIZE.png for each size, at build time. The tray then shows
// the pixmaps from the app's resources, and the running app loads neither
// Qt's SVG library nor its icon engine to draw a 22-pixel clock.

#include <QGuiApplication>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: vanto-render-icon SVG OUTDIR SIZE...\n", stderr);
    return 2;
  }
  // No display at build time; the offscreen platform is enough to render.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  for (int i = 3; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    QString out = QString("%1/vanto-zarn-%2.png").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    if (image.isNull() || !image.save(out, "PNG")) {
      std::fprintf(stderr, "vanto-render-icon: %s at %d px: %s\n", argv[1], size,
                   qPrintable(image.isNull() ? reader.errorString() : "cannot write " + out));
      return 2;
    }
  }
  return 0;
}
