/*
 * Starts the program: it creates the application object, sets the globals and hooks the image code
 * uses, then builds the two forms and runs the event loop. The application object comes first
 * because screens, icons and widgets depend on it. Exceptions from event handlers end in
 * TApplication::notify, not in main.
 */
#include <cmath>
#include <exception>

#include <QApplication>
#include <QFile>
#include <QScreen>

#include "app/unit1.h"
#include "app/unitabout.h"
#include "image/iebitmap.h"
#include "image/ietypes.h"
#include "platform/qt/qtmetafile.h"
#include "view/qtbitmap.h"

namespace {

// An exception that leaves an event handler is shown in the application's message box;
// the event loop goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            corvane::ShowException(activeWindow(), &e);
        } catch (...) {
            corvane::ShowException(activeWindow(), nullptr);
        }
        // After an exception the event counts as not handled.
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TApplication::setApplicationName("Corvane");
    TApplication::setDesktopFileName("corvane");
    TApplication::setWindowIcon(corvane::TFormAbout::ApplicationIcon());

    // With no screen the two DPI globals keep their initial values.
    if (const QScreen* screen = TApplication::primaryScreen()) {
        corvane::gSystemDPIX = int(std::lround(screen->logicalDotsPerInchX()));
        corvane::gSystemDPIY = int(std::lround(screen->logicalDotsPerInchY()));
    }
    corvane::gIEPlatformBitmapFactory = corvane::IECreateQtPlatformBitmap;
    corvane::IEInstallQtMetafileRasterizer();

    // The command line names at most a folder or a file to open.
    const QStringList arguments = TApplication::arguments();
    // Entry 0 is the program's own name. StartPath must be set before form1 is built, as the
    // constructor resolves it.
    if (arguments.size() > 1) corvane::TForm1::StartPath = QFile::encodeName(arguments.at(1)).toStdString();

    corvane::TForm1 form1;
    corvane::Form1 = &form1;
    // Declared after form1, so it is destroyed first, while the window it was given still exists.
    corvane::TFormAbout formAbout(&form1);
    corvane::FormAbout = &formAbout;
    form1.show();
    const int result = TApplication::exec();
    corvane::FormAbout = nullptr;
    return result;
}
