#include "errorguard.h"

#include <QString>
#include <exception>
#include <new>

#include "dialogs.h"
#include "workbencherror.h"

void Guard(QWidget* parent, const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return;
    } catch (const TWorkbenchError& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Elfogyott a memória.");
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Ismeretlen hiba.");
    }
    // Outside the catch blocks: the box runs an event loop of its own.
    ShowError(parent, message);
}
