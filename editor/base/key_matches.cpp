/*
 * Compares a key press with an accelerator, by the text it types for character entries and by key
 * and modifiers for the rest.
 */
#include "editor/base/key_matches.h"

#include "editor/resources/commands.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace editor {

bool KeyMatches(const Accelerator& a, QKeyEvent* event) {
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Shift is left out of this test, since typing the character may need it.
    if (a.character)
        return !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
               event->text() == QLatin1String(a.keys);
    // Shift+Tab arrives as Backtab, with or without the Shift it took.
    if (event->key() == Qt::Key_Backtab)
        mods &= ~Qt::ShiftModifier;
    const QKeySequence wanted = QKeySequence::fromString(a.keys, QKeySequence::PortableText);
    return wanted.count() == 1 && wanted[0] == QKeyCombination(mods, Qt::Key(event->key()));
}

} // namespace editor
