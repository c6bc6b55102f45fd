/* Pulsark, the MIDI driver library shared by the Quaverbox programs.
 *
 * Every export returns nonzero for success unless said otherwise; the reason for a failure is
 * read, with its text, through X13. The library talks back only by posting the PKN_* messages
 * below to the window named with X40 (or X26/X24). Usable from C and C++. */
#ifndef PULSARK_PULSARK_H
#define PULSARK_PULSARK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PULSARK_BUILDING)
#define PULSARK_API __attribute__((visibility("default")))
#else
#define PULSARK_API
#endif

typedef uint32_t PkWindow; /* a window id of platform/messages, 0 = none */
typedef uint32_t PkBlock;  /* a memory block handle of platform/memory, 0 = none */

/* Notification messages, posted to the owner's window. */
#define PKN_STOPPED 0x464
#define PKN_BEAT 0x465
#define PKN_TEMPO 0x466
#define PKN_PLAYED 0x467
#define PKN_RECFULL 0x468
#define PKN_RECORDED 0x469
#define PKN_RECDONE 0x46A
#define PKN_SYSTEM 0x46B
#define PKN_BUFFERDONE 0x46C /* hand wParam and lParam to X31 at once */
#define PKN_TIMER 0x46D
#define PKN_RELEASED 0x46E
/* wParam of PKN_STOPPED: why the run is over. */
#define PKN_STOPPED_ENDED 1    /* the song ended or a stop completed */
#define PKN_STOPPED_NO_TIMER 2 /* a stop completed while no timer was running */
#define PKN_STOPPED_SET_UP 5   /* a stop asked while idle with tracks or recording set up */
#define PKN_STOPPED_PORTLOST 6 /* an output device went away */

/* wParam of PKN_BUFFERDONE: the kind of buffer X31 is handed back. */
#define PKB_OUTPUT 0 /* a System Exclusive output buffer */
#define PKB_INPUT 1  /* an input long-message buffer */
#define PKB_RECORD 2 /* a record buffer that was switched */
#define PKB_TRACK 3  /* a track block that was switched */

/* Buffer ids of X19, X36 and X37, and the wParam of PKN_RECFULL and PKN_RECDONE. */
#define PK_RECORD_INPUT (-1) /* what arrives at the input */
#define PK_RECORD_SENT (-2)  /* what X28 sends */
#define PK_TRACK_BLOCK (-3)  /* X36 only: the next block of a playing track */
#define PK_INPUT_PORT (-1)   /* X39: the input rather than an output port */

/* EventMask bits: a set bit filters out the events whose status high nibble is 8 + n. */
#define PKM_NOTE_OFF 0x01 /* also note-ons of velocity 0 */
#define PKM_NOTE_ON 0x02
#define PKM_POLY_PRESSURE 0x04
#define PKM_CONTROL 0x08
#define PKM_PROGRAM 0x10
#define PKM_CHANNEL_PRESSURE 0x20
#define PKM_PITCH_BEND 0x40
#define PKM_SYSTEM 0x80
#define PKM_CHANNEL 0x7F /* every channel event: a track so masked is muted */

/* Option codes of X22. "Running" codes may be used while playing; the others need the library
 * idle. A port index value must be below the number of open ports. */
#define PKO_THRU_ON 0
#define PKO_THRU_OFF 1
#define PKO_TEMPO_INTERNAL 2
#define PKO_TEMPO_MIDI_CLOCK 3 /* the tempo follows incoming Timing Clock */
#define PKO_WAIT_START 5       /* wait for an incoming Start or Continue */
#define PKO_RUN_AT_ONCE 6
#define PKO_START_POSITION 7 /* value: quarter notes */
#define PKO_BEAT_NOTIFY_OFF 8
#define PKO_PLAY_NOTIFY_OFF 9
#define PKO_RECORD_NOTIFY_OFF 10
#define PKO_CHASE_NOTIFY_ON 11 /* PKN_PLAYED also for events chased at set-up */
#define PKO_CHASE_NOTIFY_OFF 12
#define PKO_PARAMETER 13  /* running; value 0-127: the byte codes 14, 24, 25, 31 and X41 take */
#define PKO_TRACK_MASK 14 /* running; value: track id, whose EventMask = the parameter byte */
#define PKO_SEND_START_STOP 15
#define PKO_NO_START_STOP 16
#define PKO_SEND_CLOCK 17
#define PKO_NO_CLOCK 18
#define PKO_METRONOME_PORT 19 /* running */
#define PKO_SEND_PORT 20      /* running; the port of X28 */
#define PKO_REALTIME_PORT 21  /* clock, Start, Continue, Stop */
#define PKO_THRU_PORT 22
#define PKO_SYSEX_PORT 23         /* the port of X42 */
#define PKO_PLAY_NOTIFY_MASK 24   /* PKN_PLAYED filter = the parameter byte */
#define PKO_RECORD_NOTIFY_MASK 25 /* PKN_RECORDED filter = the parameter byte */
#define PKO_MIN_PERIOD 26         /* value: milliseconds, clamped to 1-50 */
#define PKO_INPUT_BUFFER_SIZE 27  /* value: bytes */
#define PKO_INPUT_BUFFER_COUNT 28 /* always 5 */
#define PKO_SYSEX_BUFFER_SIZE 29  /* value: bytes */
#define PKO_SYSEX_BUFFER_COUNT 30 /* always 5 */
#define PKO_RECORD_FILTER 31      /* record filter = the parameter byte */
#define PKO_RECORD_SYSEX_ON 32
#define PKO_RECORD_SYSEX_OFF 33
#define PKO_SPEED 34         /* running; value: thousandths, 250-16000 */
#define PKO_REALTIME_MASK 35 /* bit n set: no PKN_SYSTEM for status 0xF0 + n */

/* Per-track option codes of X38. */
#define PKT_MASK 14          /* low byte: the track's EventMask */
#define PKT_DELAY 36         /* idle only; ticks until the track's next event */
#define PKT_TRANSPOSE 37     /* low byte, signed: added to note numbers */
#define PKT_CHANNEL 38       /* low byte: 0-15, or PKT_CHANNEL_NONE */
#define PKT_VELOCITY 39      /* low byte, signed: added to note-on velocities */
#define PKT_PLAY_COUNT 40    /* low 16 bits: times the track is played */
#define PKT_CHANNEL_NONE 255 /* the track keeps its own channels */

/* Metronome modes of X23, and the clicks of X33. */
#define PK_METRO_OFF 0
#define PK_METRO_CLICK 1  /* every beat the normal click */
#define PK_METRO_ACCENT 2 /* the first beat of a bar the accent click */
#define PK_CLICK_ACCENT 0
#define PK_CLICK_NORMAL 1

#define PULSARK_VERSION 0x0224
#define PULSARK_OLDEST_PROGRAM 0x020A /* the oldest program version the library works with */
#define PULSARK_LEVEL 40              /* the interface level; programs need at least this */
#define PULSARK_INFO_SIZE 172

/* The information record MIDIVERSION copies out: byte offsets of its little-endian words and
 * texts. */
#define PKI_SIZE 0
#define PKI_VERSION 2
#define PKI_FIXED 4  /* bytes 03 1C 30 01 */
#define PKI_DRIVER 8 /* "MME" and a zero */
#define PKI_DRIVER_LENGTH 4
#define PKI_PORTS 20     /* output ports configured and open, 0 = not configured */
#define PKI_RESERVED1 22 /* 1 */
#define PKI_FIRST_MESSAGE 24
#define PKI_LAST_MESSAGE 26
#define PKI_LEVEL 28
#define PKI_RESERVED2 30 /* 0 */
#define PKI_SYSEX 32
#define PKI_RECORDING 34
#define PKI_PLAYBACK 36
#define PKI_RESERVED3 38 /* 1 */
#define PKI_OLDEST_PROGRAM 40
#define PKI_CONFIG 42 /* the port configuration string, zero-terminated */
#define PKI_CONFIG_LENGTH 128
#define PKI_THRU 170

/* Error codes read with X13. */
enum {
    PKE_NONE = 0,
    PKE_CONFIGURED = 1,
    PKE_NOT_CONFIGURED = 2,
    PKE_IN_USE = 3,
    PKE_NOT_OPENED = 4,
    PKE_NOT_OWNER = 5,
    PKE_UART = 6,
    PKE_NOT_RUNNING = 8,
    PKE_INVALID = 10,
    PKE_RUNNING = 11,
    PKE_RECORD_SET = 12,
    PKE_MEMORY = 13,
    PKE_TRACKS = 14,
    PKE_TIMERS = 16,
    PKE_QUEUE_FULL = 17,
    PKE_ILLEGAL_DATA = 18,
    PKE_MAPPER = 19,
    PKE_MME = 20,
    PKE_NO_INPUT = 21,
    PKE_SYSEX_LONG = 22,
    PKE_SERVICE = 24,
    PKE_PATCHES = 25
};

/* The checksum a device is known by in the port configuration string: the sum of its name's
 * bytes, each a signed 8-bit number, modulo 65536. */
static inline uint16_t PkNameChecksum(const char* name) {
    unsigned sum = 0;
    for (; *name != '\0'; ++name)
        sum += (unsigned)(int)(signed char)*name;
    return (uint16_t)sum;
}

PULSARK_API uint16_t MIDIVERSION(void* buffer, uint16_t size);
PULSARK_API int X04(const char* portConfig);
PULSARK_API int X10(void);
PULSARK_API int X11(void);
PULSARK_API intptr_t X12(uint32_t dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
PULSARK_API uint16_t X13(char* buffer, uint16_t size);
PULSARK_API int X15(void);
PULSARK_API int X16(void);
PULSARK_API int X17(PkWindow window, PkBlock block, uint16_t length, uint16_t trackId,
                    uint16_t firstOffset, int16_t transpose, uint16_t channel,
                    int16_t velocityOffset);
PULSARK_API int X18(const void* bytes, uint16_t length);
PULSARK_API int X19(PkBlock block, int16_t bufferId);
PULSARK_API int X20(uint16_t bpm, uint16_t ignored);
PULSARK_API int X21(uint16_t timebase);
PULSARK_API int X22(uint16_t code, uint16_t value);
PULSARK_API int X23(uint32_t countInTicks, uint16_t mode, uint16_t clocksPerBeat,
                    uint16_t beatsPerBar);
PULSARK_API int X24(PkWindow window, PkBlock block);
PULSARK_API int X25(void);
PULSARK_API int X26(PkWindow window);
PULSARK_API int X27(void);
PULSARK_API int X28(uint16_t status, uint16_t data1, uint16_t data2);
PULSARK_API uint16_t X30(uint16_t trackId);
PULSARK_API int X31(uint16_t kind, intptr_t value);
PULSARK_API int X33(uint16_t which, uint16_t channel, uint16_t note, uint16_t velocity);
PULSARK_API void X34(void);
PULSARK_API int X35(PkWindow window, uint16_t delayMs, uint16_t ignored);
PULSARK_API int X36(PkBlock block, int16_t id, uint16_t trackId);
PULSARK_API uint32_t X37(int16_t bufferId);
PULSARK_API int X38(uint16_t code, uint16_t trackId, uint32_t value);
PULSARK_API uint16_t X39(int16_t port, char* buffer, uint16_t size);
PULSARK_API int X40(PkWindow window);
PULSARK_API int X41(PkBlock block, uint32_t length, uint16_t trackId);
PULSARK_API int X42(const void* bytes, uint32_t length);
PULSARK_API int X43(uint32_t usPerQuarter);
PULSARK_API int X44(PkBlock block);
PULSARK_API int X45(void);
PULSARK_API int X46(uint16_t port, uint16_t flag, void* buffer, uint16_t size);

/* Callbacks of the timer service and the MIDI devices. */
PULSARK_API void X90(uint32_t timerId, unsigned message, uintptr_t user, uintptr_t, uintptr_t);
PULSARK_API void X91(void* device, unsigned message, uintptr_t instance, uintptr_t p1,
                     uintptr_t p2);
PULSARK_API void X92(void* device, unsigned message, uintptr_t instance, uintptr_t p1,
                     uintptr_t p2);
PULSARK_API void X93(uint32_t timerId, unsigned message, uintptr_t user, uintptr_t, uintptr_t);

/* The "MIDI Configure" dialog. The library keeps the dialog's state and rules; a program shows
 * it by registering a view with X12(0, PKD_SETVIEW, 0, (intptr_t)view). While X11 runs, the
 * view is called with the dialog's id, reads the lists with PKD_GETSTATE and reports the user's
 * actions with PKD_SETSELECTION and PKD_COMMAND. Without a view, X11 ends as if cancelled. */
typedef int (*PulsarkConfigView)(uint32_t dialog);                         /* 1 = Ok, 0 = Cancel */
typedef void (*PulsarkMessageView)(const char* text, const char* caption); /* error box */

#define PKD_INITDIALOG 0x0110     /* fill the lists as at opening */
#define PKD_COMMAND 0x0111        /* wParam = control id, lParam = PKD_CLICKED/SELCHANGE/DBLCLK */
#define PKD_SETVIEW 0x7F01        /* lParam = PulsarkConfigView, or 0 to remove it */
#define PKD_SETMESSAGEVIEW 0x7F02 /* lParam = PulsarkMessageView, or 0 for standard error */
#define PKD_GETSTATE 0x7F10       /* lParam = PulsarkConfigState* to fill */
#define PKD_SETSELECTION                                                                           \
    0x7F11 /* wParam = 1000 or 1200: lParam = bit mask of selected items;                          \
              wParam = 1100: lParam = index of the selected input item */

#define PKD_CLICKED 0
#define PKD_SELCHANGE 1
#define PKD_DBLCLK 2

/* Results of PKD_COMMAND. */
#define PKD_CONTINUE 0
#define PKD_END_OK 1
#define PKD_END_CANCEL 2

/* Control ids of the dialog. */
#define PKD_ID_OK 1
#define PKD_ID_CANCEL 2
#define PKD_ID_CHOSEN 1000
#define PKD_ID_INPUT 1100
#define PKD_ID_AVAILABLE 1200
#define PKD_ID_ADD 1300
#define PKD_ID_DELETE 1400

typedef struct PulsarkConfigState {
    uint16_t chosenCount;
    char chosen[16][40]; /* "%2d. %s", sorted */
    uint32_t chosenSelected;
    uint16_t availableCount;
    char available[17][32]; /* device names, sorted */
    uint32_t availableSelected;
    uint16_t inputCount;
    char inputs[17][32]; /* "<none>", then the input devices */
    uint16_t inputSelected;
    uint16_t addEnabled;
    uint16_t deleteEnabled;
} PulsarkConfigState;

#ifdef __cplusplus
}
#endif

#endif
