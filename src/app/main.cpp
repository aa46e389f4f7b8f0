// The explorer's window. For now: the view, with the mouse; the full main
// window with its toolbar and read-outs builds on this.
#include "dsmandel.h"
#include "dspaintbox.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mandelbrot"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Mandelbrot"));
    TDSMandel view;
    view.RefreshMode = rmTimer;
    view.IncrementMode = imBitmap;
    view.SetPalette(psChromatic64_Soft);
    auto* box = new TDSPaintBox(view, &window);
    window.setCentralWidget(box);
    QObject::connect(&view, &TDSMandel::OnResize, &view, [&view] { view.Start(); });
    QObject::connect(&view, &TDSMandel::OnError, &window, [&window](const QString& message) {
        QMessageBox::warning(&window, QStringLiteral("Mandelbrot"), message);
    });
    window.resize(640, 480);
    window.show();
    view.Start();
    return app.exec();
}
