// The window's keys: every command within reach of the keyboard.
#include "window/commandlabel.h"
#include "window/mainwindow.h"
#include "window/windowstate.h"

#include <QLineEdit>
#include <QShortcut>

namespace tivra {

void MainWindow::buildKeys()
{
    // Each shortcut belongs to the window and fires once per press: with auto-repeat off, holding
    // Delete asks for one confirmation instead of a stream of them.
    const auto key = [this](const QKeySequence &keys, auto action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // A command's key does what a click on it does, and nothing while it is
    // disabled. A box being typed in keeps Canc for itself.
    key(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { m_todayCommand->click(); });
    // The note box takes the focus only when the click really opened the panel, which
    // openEntryPanel shows by setting entryMode to Open.
    key(QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        m_insertCommand->click();
        if (m_state.entryMode == EntryMode::Open)
            m_noteEdit->setFocus(Qt::ShortcutFocusReason);
    });
    key(QKeySequence(Qt::Key_Delete), [this] { m_deleteCommand->click(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { m_printCommand->click(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_U), [this] { m_upcomingCommand->click(); });
    // Ctrl+Q goes through the exit label's click, which the constructor connects to close.
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { m_exitCommand->click(); });
    // Search and agenda have no command label, so their keys call the methods directly.
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { openSearch(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_G), [this] { showAgenda(); });
    key(QKeySequence(Qt::Key_F1), [this] { showKeys(); });
}

// Shows the key list through the environment's inform; with no inform set, F1 does nothing. Esc
// appears in the list but is handled by keyPressEvent, not by a shortcut made here.
void MainWindow::showKeys()
{
    if (!m_environment.inform)
        return;
    m_environment.inform(this, QStringLiteral("Tasti di Tivra"),
                         QStringLiteral("Ctrl+T\tOggi\n"
                                        "Ctrl+N\tInserimento (Invio salva, Esc chiude)\n"
                                        "Canc\tCancella la scadenza corrente\n"
                                        "Ctrl+P\tStampa\n"
                                        "Ctrl+U\tProssimi\n"
                                        "Ctrl+G\tAgenda dei prossimi 31 giorni (Invio mostra il giorno)\n"
                                        "Ctrl+F\tCerca nel testo (Invio mostra il giorno, Esc torna al giorno)\n"
                                        "Ctrl+Q, Esc\tUscita\n"
                                        "Tab\tPassa al controllo seguente\n"
                                        "Frecce\tGiorno nel calendario, cella nell'elenco\n"
                                        "Pag Su, Pag Giù\tMese precedente o seguente nel calendario\n"
                                        "F2\tCorregge la cella dell'elenco (Invio salva, Esc annulla)\n"
                                        "F1\tQuesto elenco"));
}

} // namespace tivra
