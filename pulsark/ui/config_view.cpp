/*
 * Shows the library's configure dialog as Qt widgets and sends each user action back through X12.
 * The library owns the state: a click or selection goes out as a message, then Refresh fetches a
 * PulsarkConfigState and redraws lists and buttons from it. The replies to PKD_COMMAND decide when
 * the dialog closes. RegisterViews hands the library two function pointers, and
 * ShowConfigureDialog then runs one modal dialog for the id it is given.
 */
#include "pulsark/ui/config_view.h"

#include "pulsark/pulsark.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pulsark_ui {

namespace {

// Keeps no copy of the configuration, only widgets and the dialog id. Anything that must survive a
// redraw has to reach the library through X12 before Refresh runs.
class ConfigureDialog : public QDialog {
public:
    explicit ConfigureDialog(uint32_t dialog, QWidget* parent) : QDialog(parent), id_(dialog) {
        setWindowTitle("MIDI Configure");
        setObjectName("MIDIConfigure");
        chosen_ = List(PKD_ID_CHOSEN);
        available_ = List(PKD_ID_AVAILABLE);
        input_ = new QComboBox(this);
        input_->setObjectName(QString::number(PKD_ID_INPUT));
        add_ = Button(PKD_ID_ADD, "<- &Add");
        delete_ = Button(PKD_ID_DELETE, "&Delete");
        QPushButton* ok = Button(PKD_ID_OK, "Ok");
        ok->setDefault(true);
        QPushButton* cancel = Button(PKD_ID_CANCEL, "Cancel");

        auto* grid = new QGridLayout(this);
        auto* chosenLabel = new QLabel("&Output Ports:", this);
        // The buddy makes the label's Alt key move the focus to the list, since a label cannot
        // take it itself.
        chosenLabel->setBuddy(chosen_);
        auto* availableLabel = new QLabel("A&vailable Output Ports", this);
        availableLabel->setBuddy(available_);
        auto* inputLabel = new QLabel("&Input Port:", this);
        inputLabel->setBuddy(input_);
        auto* middle = new QVBoxLayout;
        middle->addStretch();
        middle->addWidget(add_);
        middle->addWidget(delete_);
        middle->addStretch();
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(inputLabel);
        bottom->addWidget(input_, 1);
        bottom->addSpacing(16);
        bottom->addWidget(ok);
        bottom->addWidget(cancel);
        grid->addWidget(chosenLabel, 0, 0);
        grid->addWidget(availableLabel, 0, 2);
        grid->addWidget(chosen_, 1, 0);
        grid->addLayout(middle, 1, 1);
        grid->addWidget(available_, 1, 2);
        grid->addLayout(bottom, 2, 0, 1, 3);
        resize(474, 172); // 316 x 106 dialog units

        connect(chosen_, &QListWidget::itemSelectionChanged, this,
                [this] { Selected(chosen_, PKD_ID_CHOSEN); });
        connect(available_, &QListWidget::itemSelectionChanged, this,
                [this] { Selected(available_, PKD_ID_AVAILABLE); });
        connect(chosen_, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { DoubleClicked(chosen_, PKD_ID_CHOSEN, item); });
        connect(available_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            DoubleClicked(available_, PKD_ID_AVAILABLE, item);
        });
        connect(add_, &QPushButton::clicked, this, [this] { Command(PKD_ID_ADD); });
        connect(delete_, &QPushButton::clicked, this, [this] { Command(PKD_ID_DELETE); });
        connect(ok, &QPushButton::clicked, this, [this] {
            // No signal of the combo box is connected, so its index is handed over here. It must
            // go before the Ok command, which may end the dialog.
            X12(id_, PKD_SETSELECTION, PKD_ID_INPUT, input_->currentIndex());
            Command(PKD_ID_OK);
        });
        connect(cancel, &QPushButton::clicked, this, [this] { Command(PKD_ID_CANCEL); });

        // The library sets up its state first; the Refresh after it fills the still empty widgets
        // from that state.
        X12(id_, PKD_INITDIALOG, 0, 0);
        Refresh(true);
    }

    void reject() override {
        // Escape and the close box answer as Cancel does.
        if (X12(id_, PKD_COMMAND, PKD_ID_CANCEL, PKD_CLICKED) == PKD_END_CANCEL)
            QDialog::reject();
    }

private:
    QListWidget* List(int id) {
        auto* list = new QListWidget(this);
        list->setObjectName(QString::number(id));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        return list;
    }

    QPushButton* Button(int id, const char* text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::number(id));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press whichever has the focus. With this off, Enter stays with Ok, the explicit default.
        button->setAutoDefault(false);
        return button;
    }

    // Packs the selection into one bit per row: rows 0 and 2 selected give 1 | 4 = 5. Rows from 32
    // on have no bit and are left out, which also keeps the shift within the width of the type.
    static uint32_t Mask(QListWidget* list) {
        uint32_t mask = 0;
        for (int i = 0; i < list->count() && i < 32; ++i)
            if (list->item(i)->isSelected())
                mask |= 1u << i;
        return mask;
    }

    void Selected(QListWidget* list, int id) {
        // Refresh changes selections itself, and those signals must not be reported as the user's.
        if (refreshing_)
            return;
        X12(id_, PKD_SETSELECTION, uintptr_t(id), intptr_t(Mask(list)));
        X12(id_, PKD_COMMAND, uintptr_t(id), PKD_SELCHANGE);
        // Only the buttons need updating here. Rebuilding the lists would clear the one whose
        // selection signal is still being handled.
        Refresh(false);
    }

    void DoubleClicked(QListWidget* list, int id, QListWidgetItem* item) {
        X12(id_, PKD_SETSELECTION, uintptr_t(id), intptr_t(Mask(list)));
        // The low 16 bits carry the notification and the bits above them the row, so row 2 adds
        // 0x20000 to PKD_DBLCLK.
        X12(id_, PKD_COMMAND, uintptr_t(id), intptr_t(PKD_DBLCLK | list->row(item) << 16));
        Refresh(true);
    }

    void Command(int id) {
        intptr_t result = X12(id_, PKD_COMMAND, uintptr_t(id), PKD_CLICKED);
        if (result == PKD_END_OK)
            accept();
        else if (result == PKD_END_CANCEL)
            QDialog::reject();
        else
            Refresh(true);
    }

    // Shows the library's state; with `lists` the list contents are rebuilt too.
    void Refresh(bool lists) {
        PulsarkConfigState state{};
        // With no state to show, the widgets stay as they are.
        if (!X12(id_, PKD_GETSTATE, 0, reinterpret_cast<intptr_t>(&state)))
            return;
        // Set before the first clear or setSelected and reset only at the end. Otherwise Selected
        // would send half-built masks to the library and call Refresh again from inside itself.
        refreshing_ = true;
        if (lists) {
            Fill(chosen_, state.chosen, state.chosenCount, state.chosenSelected);
            Fill(available_, state.available, state.availableCount, state.availableSelected);
            input_->clear();
            for (int i = 0; i < state.inputCount; ++i)
                input_->addItem(QString::fromLocal8Bit(state.inputs[i]));
            input_->setCurrentIndex(state.inputSelected);
        }
        // A button about to be disabled hands the focus to its list first.
        if (!state.addEnabled && add_->hasFocus())
            available_->setFocus();
        if (!state.deleteEnabled && delete_->hasFocus())
            chosen_->setFocus();
        add_->setEnabled(state.addEnabled != 0);
        delete_->setEnabled(state.deleteEnabled != 0);
        refreshing_ = false;
    }

    // N is the fixed length of each text in the state's arrays and is deduced from the argument,
    // so lists with different text lengths can share this code.
    template <size_t N>
    static void Fill(QListWidget* list, const char (*items)[N], int count, uint32_t selected) {
        list->clear();
        for (int i = 0; i < count; ++i) {
            list->addItem(QString::fromLocal8Bit(items[i]));
            // An item can be selected only once it belongs to the list, so this follows addItem.
            // It is the reverse of Mask: a value of 5 selects rows 0 and 2.
            list->item(i)->setSelected((selected >> i) & 1u);
        }
    }

    uint32_t id_;
    QListWidget* chosen_;
    QListWidget* available_;
    QComboBox* input_;
    QPushButton* add_;
    QPushButton* delete_;
    bool refreshing_ = false;
};

void ShowMessage(const char* text, const char* caption) {
    QMessageBox::critical(QApplication::activeWindow(), QString::fromLocal8Bit(caption),
                          QString::fromLocal8Bit(text));
}

} // namespace

int ShowConfigureDialog(uint32_t dialog) {
    // The dialog lives on the stack and exec blocks, so the library's call returns only after the
    // user has closed it.
    ConfigureDialog view(dialog, QApplication::activeWindow());
    return view.exec() == QDialog::Accepted ? 1 : 0;
}

void RegisterViews() {
    // The pointers travel as integers, so the compiler cannot check them: changing the signature
    // of either function needs the same change where the library calls it.
    X12(0, PKD_SETVIEW, 0, reinterpret_cast<intptr_t>(&ShowConfigureDialog));
    X12(0, PKD_SETMESSAGEVIEW, 0, reinterpret_cast<intptr_t>(&ShowMessage));
}

} // namespace pulsark_ui
