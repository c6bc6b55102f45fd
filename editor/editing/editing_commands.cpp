#include "editor/editing/editing_commands.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/base/views.h"
#include "editor/editing/dialog_support.h"
#include "editor/editing/song_dialogs_ui.h"
#include "editor/editing/track_commands.h"
#include "editor/resources/commands.h"
#include "pulsark/client.h"
#include "song/track_table.h"

namespace editor::editing {
namespace {

// The dialogs' values carry the settings' names, so one copy serves both ways.
template <typename From, typename To> void CopyMetronome(const From& f, To& t) {
    t.metro = f.metro;
    t.metCh1 = f.metCh1, t.metNt1 = f.metNt1, t.metVc1 = f.metVc1;
    t.metCh2 = f.metCh2, t.metNt2 = f.metNt2, t.metVc2 = f.metVc2;
    t.metPort = f.metPort;
    t.recOnly = f.recOnly;
    t.countIn = f.countIn;
}

template <typename From, typename To> void CopyAdvanced(const From& f, To& t) {
    t.thruPort = f.thruPort;
    t.rtPort = f.rtPort;
    t.realTime = f.realTime;
    t.sendRT = f.sendRT;
    t.sendClk = f.sendClk;
    t.syncMode = f.syncMode;
    t.timer = f.timer;
}

// The dialogs' view of the transport and the library: changes reach the library at once only
// while a run holds it.
class EditorDialogHost : public SongDialogHost {
public:
    bool Running() const override { return Transport().playing; }
    bool Recording() const override { return Transport().recording; }
    int OutputPorts() const override { return CurrentLibraryInfo().portCount; }
    void SetMetronomeMode(uint32_t countInTicks, int mode) override {
        if (Transport().libraryBusy)
            RunSession().SetMetronome(countInTicks, uint16_t(mode));
    }
    void SetMetronomeClicks(const MetronomeValues& v) override {
        if (!Transport().libraryBusy)
            return;
        const pulsark::Session& run = RunSession();
        run.SetMetronomePort(v.metPort);
        run.SetClick(PK_CLICK_ACCENT, v.metCh1, v.metNt1, v.metVc1);
        run.SetClick(PK_CLICK_NORMAL, v.metCh2, v.metNt2, v.metVc2);
    }
    void ApplyAdvanced(const AdvancedValues& v) override {
        CopyAdvanced(v, Settings());
        ApplyLibrarySettings();
    }
};

Changed RecordFilter(QWidget* parent) {
    EditorSettings& s = Settings();
    RecordFilterValues v{s.recFltr, s.sysExcl};
    if (!RunRecordFilterCommand(parent, v))
        return Changed::Nothing;
    s.recFltr = v.recFltr;
    s.sysExcl = v.sysExcl;
    return Changed::Settings;
}

Changed Metronome(QWidget* parent) {
    EditorSettings& s = Settings();
    MetronomeValues v;
    CopyMetronome(s, v);
    EditorDialogHost host;
    if (!RunMetronomeCommand(parent, v, s.middleC, host))
        return Changed::Nothing;
    CopyMetronome(v, s);
    return Changed::Settings;
}

Changed Advanced(QWidget* parent) {
    AdvancedValues v;
    CopyAdvanced(Settings(), v);
    EditorDialogHost host;
    if (!RunAdvancedCommand(parent, v, host))
        return Changed::Nothing;
    CopyAdvanced(v, Settings());
    return Changed::Settings;
}

// Rows were added, or another row became current: the list is rebuilt and then reports the
// current track changed. The song was not loaded anew, so the transport keeps its position.
Changed RowsChanged(QWidget* parent) {
    if (auto* host = dynamic_cast<EditorHost*>(parent)) {
        host->Command(cmd::RefillTrackList);
        return Changed::Nothing;
    }
    return Changed::Song;
}

} // namespace

void InstallDialogRunner() {
    SetDialogRunner(ExecModal);
}

Changed RunCommand(int id, QWidget* parent) {
    switch (id) {
    case cmd::RecordFilter:
        return RecordFilter(parent);
    case cmd::Metronome:
        return Metronome(parent);
    case cmd::Advanced:
        return Advanced(parent);
    default:
        break;
    }
    const EditorSettings& s = Settings();
    const int current = song::Song().currentTrack;
    const std::optional<bool> changed =
        RunTrackMenuCommand(id, parent, DisplayOptions{s.patchBse, s.middleC});
    if (!changed || !*changed)
        return Changed::Nothing;
    // The commands change the song's data only; the editor keeps its modified mark.
    song::Song().songModified = true;
    if (id == cmd::Timebase) // every track reworked, the song's length in other ticks
        return Changed::Song;
    if (id == cmd::Split || song::Song().currentTrack != current)
        return RowsChanged(parent);
    return Changed::Track;
}

} // namespace editor::editing
