/*
 * Declares the C-layout structures, function-pointer tables, identifier strings and constants
 * through which a plug-in library and its host call each other. A host reads the exported entry
 * structure, calls its init, asks get_factory for a factory by identifier string, and creates
 * plug-ins through that factory. After that, each side reaches the other's optional extensions by
 * passing an identifier string to get_extension and casting the returned pointer to the matching
 * table. Events travel as a header whose type names the larger structure that starts with it. The
 * clap_layout asserts fix every size and offset, so a mismatch stops the build instead of
 * corrupting memory across the library boundary.
 */
#pragma once

// The CLAP 1.x binary interface, as far as Velmora's adapter and the tests'
// host use it: structures, function tables, identifiers and constants, written
// from the format's published definition. Names follow the format's own, so
// a reader can look each one up there. No package we build with carries
// the format's headers.
//
// Every layout below is checked at compile time for the two 64-bit data
// models we build for (LP64 on Linux, LLP64 on Windows): pointers and
// doubles are 8 bytes and 8-aligned on both, so the offsets agree.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// The entry structure must be visible from outside the library: on Windows it is exported
// explicitly, elsewhere it gets default visibility so it stays exported even when other symbols
// are hidden by default.
#define VELMORA_CLAP_EXPORT __declspec(dllexport)
#else
#define VELMORA_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

using clap_id = std::uint32_t;
// All 32 bits set; the format uses it where no id applies, such as an audio port's in_place_pair
// when no port shares its buffer.
inline constexpr clap_id CLAP_INVALID_ID = 0xffffffffu;
// Name arrays are fixed, and the terminating NUL counts, so a name holds at most 255 bytes.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// Three 32-bit fields make 12 bytes with no padding; it opens the host, descriptor and entry
// structures so either side can check the other before reading further.
struct clap_version_t
{
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
// The version this adapter implements; hosts of any 1.x load it.
inline constexpr clap_version_t CLAP_VERSION = { 1, 2, 2 };
// Only the major number is compared: {1,0,0} and {1,9,0} pass, {0,9,9} fails, so a newer 1.x host
// still accepts this adapter.
inline constexpr bool clap_version_is_compatible(clap_version_t v)
{
    return v.major >= 1;
}

// The plug-in receives this table at creation and passes the same pointer back in every call.
// host_data belongs to the host. The 12-byte version is followed by 4 bytes of padding, so
// host_data starts at 16.
struct clap_host_t
{
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    void (*request_restart)(const clap_host_t* host);
    void (*request_process)(const clap_host_t* host);
    void (*request_callback)(const clap_host_t* host);
};

// The features field points at an array of strings ended by a null pointer.
struct clap_plugin_descriptor_t
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};

// ---------------------------------------------------------------- events

struct clap_event_header_t
{
    // The byte count of the whole event including this header, which lets a reader step over event
    // types it does not handle.
    std::uint32_t size;
    std::uint32_t time; // sample offset within the block
    // Only events in the core space use the type numbers below; a reader checks this before
    // trusting type.
    std::uint16_t space_id;
    // Selects the structure to read past the header. The four note types (0 to 3) all use
    // clap_event_note_t.
    std::uint16_t type;
    std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
// Set on events that come from live input rather than playback.
inline constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
// Asks the host not to record the event, for example into automation.
inline constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

enum : std::uint16_t
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// velocity needs 8-byte alignment, so after key ends at byte 26 the compiler pads to 32, giving 40
// bytes in all.
struct clap_event_note_t
{
    clap_event_header_t header;
    std::int32_t note_id; // -1: none
    std::int16_t port_index;
    std::int16_t channel; // 0..15, -1: every channel
    std::int16_t key;     // 0..127, -1: every key
    double velocity;      // 0..1
};

// param_id is 4 bytes at 16, followed by 4 bytes of padding so the cookie pointer starts at 24.
// key ends at 42, and value is padded out to 48.
struct clap_event_param_value_t
{
    clap_event_header_t header;
    clap_id param_id;
    // The opaque pointer the plug-in put in clap_param_info_t::cookie, given back so the plug-in
    // can find its parameter without a lookup.
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// No member wider than 4 bytes, so there is no tail padding: 16 + 4 = 20 bytes.
struct clap_event_param_gesture_t
{
    clap_event_header_t header;
    clap_id param_id;
};

using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
inline constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t { 1 } << 31;
inline constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t { 1 } << 31;

enum : std::uint32_t
{
    // A transport field is meaningful only when its HAS_ flag is set; without HAS_TEMPO, for
    // example, tempo is left undefined.
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

// flags at 16 is padded to 24. Ten 8-byte fields then run from 24 to 96, and bar_number plus the
// two 16-bit signature fields fill it exactly to 104.
struct clap_event_transport_t
{
    clap_event_header_t header;
    std::uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

// Three raw MIDI bytes, a status byte and two data bytes. They sit at 18 and end at 21, and the
// 4-byte alignment of the header pads the structure to 24.
struct clap_event_midi_t
{
    clap_event_header_t header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

// The host owns buffer, which holds size bytes; the two-byte port index is padded so the pointer
// starts at 24.
struct clap_event_midi_sysex_t
{
    clap_event_header_t header;
    std::uint16_t port_index;
    const std::uint8_t* buffer;
    std::uint32_t size;
};

// The host implements this list. The plug-in calls size once, then get for each index from 0 to
// size - 1, and ctx carries the host's own state.
struct clap_input_events_t
{
    void* ctx;
    std::uint32_t (*size)(const clap_input_events_t* list);
    const clap_event_header_t* (*get)(const clap_input_events_t* list, std::uint32_t index);
};

struct clap_output_events_t
{
    void* ctx;
    // The plug-in hands over one event at a time; false means the host did not take it.
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---------------------------------------------------------------- process

struct clap_audio_buffer_t
{
    // One pointer per channel, channel_count of them; a port's 64-bit flags decide whether data32
    // or data64 carries samples.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // Bit i set says channel i holds one value for the whole block, so only the first 64 channels
    // can be marked.
    std::uint64_t constant_mask;
};

// One call per block of frames_count frames. The input and output arrays hold audio_inputs_count
// and audio_outputs_count buffers.
struct clap_process_t
{
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

using clap_process_status = std::int32_t;
enum : clap_process_status
{
    // Zero is the error status, so a zeroed or unset result reads as a failure.
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// ---------------------------------------------------------------- plug-in

struct clap_plugin_t
{
    // plugin_data lets each function below recover the adapter's instance from the plugin pointer
    // it receives. Hosts call init once and destroy last, activate before start_processing, and
    // process only between start_processing and stop_processing.
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin_t* plugin);
    void (*destroy)(const clap_plugin_t* plugin);
    // Every later process call's frames_count lies between min_frames_count and max_frames_count
    // until deactivate.
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin_t* plugin);
    bool (*start_processing)(const clap_plugin_t* plugin);
    void (*stop_processing)(const clap_plugin_t* plugin);
    void (*reset)(const clap_plugin_t* plugin);
    clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    // Returns the extension table for id, or null when the plug-in has none.
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin_t* plugin);
};

// Passed to the entry's get_factory to obtain clap_plugin_factory_t.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory_t
{
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    // index runs from 0 to get_plugin_count - 1.
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                              std::uint32_t index);
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};

// The single object a host looks up in the library. init receives the library's own path, and
// deinit balances a successful init.
struct clap_plugin_entry_t
{
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// ---------------------------------------------------------------- extensions

inline constexpr char CLAP_PORT_STEREO[] = "stereo";

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
enum : std::uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};
// name fills bytes 4 to 260, followed by flags and channel_count. Four bytes of padding put
// port_type at 272, and in_place_pair plus tail padding end at 288.
struct clap_audio_port_info_t
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};
struct clap_plugin_audio_ports_t
{
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
enum : std::uint32_t
{
    // supported_dialects ORs these bits together; preferred_dialect holds exactly one of them.
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};
// No pointers, so 4-byte alignment: 4 + 4 + 4 + 256 = 268 bytes.
struct clap_note_port_info_t
{
    clap_id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};
struct clap_plugin_note_ports_t
{
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_note_port_info_t* info);
};

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
enum : std::uint32_t
{
    // The bits skip from 5 to 15; the values are the format's own and must not be renumbered.
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};
enum : std::uint32_t
{
    // The host's rescan takes these bits to learn what the plug-in changed.
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};
// id 4 + flags 4 + cookie 8 + name 256 + module 1024 puts min_value at 1296, and three doubles
// make 1320.
struct clap_param_info_t
{
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};
struct clap_plugin_params_t
{
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The text written must fit out_buffer_capacity bytes, terminator included.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Lets the host deliver parameter events and collect output ones while no process call is
    // running.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};
struct clap_host_params_t
{
    void (*rescan)(const clap_host_t* host, std::uint32_t flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_STATE[] = "clap.state";
// read returns the number of bytes read, which may be fewer than size, 0 at the end and negative
// on failure, so a loader loops until it has what it needs.
struct clap_istream_t
{
    void* ctx;
    std::int64_t (*read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};
// write can also take fewer bytes than offered, so a saver repeats until the whole buffer is
// written.
struct clap_ostream_t
{
    void* ctx;
    std::int64_t (*write)(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
};
struct clap_plugin_state_t
{
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};
struct clap_host_state_t
{
    // Tells the host the saved state no longer matches the plug-in's.
    void (*mark_dirty)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency_t
{
    // Latency in samples, which the host compensates for.
    std::uint32_t (*get)(const clap_plugin_t* plugin);
};

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";
using clap_plugin_render_mode = std::int32_t;
enum : clap_plugin_render_mode
{
    // Offline rendering may run faster or slower than real time.
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
struct clap_plugin_render_t
{
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
struct clap_host_thread_check_t
{
    // Lets the plug-in check which thread is calling before it touches thread-bound state.
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_LOG[] = "clap.log";
using clap_log_severity = std::int32_t;
enum : clap_log_severity
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
struct clap_host_log_t
{
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
};

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";
// api names which union member holds the window. On Windows unsigned long is only 4 bytes, but the
// pointer members keep the union 8 bytes at offset 8, so the size is 16 on both platforms.
struct clap_window_t
{
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};
// After the three one-byte bools, one byte of padding aligns aspect_ratio_width at 4, giving 12
// bytes.
struct clap_gui_resize_hints_t
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};
struct clap_plugin_gui_t
{
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // The plug-in changes the proposed width and height in place to the nearest size it accepts.
    bool (*adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};
struct clap_host_gui_t
{
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
};

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
struct clap_plugin_timer_support_t
{
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};
struct clap_host_timer_support_t
{
    // The host writes the new timer's id through timer_id; on_timer later receives that same id.
    bool (*register_timer)(const clap_host_t* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
enum : std::uint32_t
{
    // Bits for register_fd and on_fd; they combine, so READ | ERROR is 5.
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};
struct clap_plugin_posix_fd_support_t
{
    void (*on_fd)(const clap_plugin_t* plugin, int fd, std::uint32_t flags);
};
struct clap_host_posix_fd_support_t
{
    bool (*register_fd)(const clap_host_t* host, int fd, std::uint32_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, std::uint32_t flags);
    bool (*unregister_fd)(const clap_host_t* host, int fd);
};

} // extern "C"

// ---------------------------------------------------------------- layouts
// The format's offsets, the same on LP64 and on 64-bit Windows.
namespace clap_layout
{
// Checks a whole structure's size against the format's.
#define VELMORA_CLAP_LAYOUT(type, size)                                                                                \
    static_assert(sizeof(type) == (size), #type " has the format's size")
// Checks one member's byte offset, catching a reordered or retyped field that leaves the total
// size unchanged.
#define VELMORA_CLAP_AT(type, member, offset)                                                                          \
    static_assert(offsetof(type, member) == (offset), #type "::" #member " sits where the format puts it")

// Every offset below assumes 8-byte pointers and 8-aligned doubles and 64-bit integers; a 32-bit
// build fails here.
static_assert(sizeof(void*) == 8 && sizeof(double) == 8 && alignof(double) == 8 && alignof(std::int64_t) == 8,
              "the adapter is built for 64-bit platforms only");
// The bool fields and the int file descriptors in the tables must match the format's widths.
static_assert(sizeof(bool) == 1 && sizeof(int) == 4, "the format's bool is one byte, its int four");

VELMORA_CLAP_LAYOUT(clap_version_t, 12);
// The 16-byte version block plus five string and data pointers put get_extension at 56, and four
// function pointers end the structure at 88.
VELMORA_CLAP_LAYOUT(clap_host_t, 88);
VELMORA_CLAP_AT(clap_host_t, host_data, 16);
VELMORA_CLAP_AT(clap_host_t, get_extension, 56);
VELMORA_CLAP_AT(clap_host_t, request_callback, 80);
VELMORA_CLAP_LAYOUT(clap_plugin_descriptor_t, 88);
VELMORA_CLAP_AT(clap_plugin_descriptor_t, id, 16);
VELMORA_CLAP_AT(clap_plugin_descriptor_t, version, 64);
VELMORA_CLAP_AT(clap_plugin_descriptor_t, features, 80);

VELMORA_CLAP_LAYOUT(clap_event_header_t, 16);
VELMORA_CLAP_AT(clap_event_header_t, time, 4);
VELMORA_CLAP_AT(clap_event_header_t, space_id, 8);
VELMORA_CLAP_AT(clap_event_header_t, type, 10);
VELMORA_CLAP_AT(clap_event_header_t, flags, 12);
VELMORA_CLAP_LAYOUT(clap_event_note_t, 40);
VELMORA_CLAP_AT(clap_event_note_t, note_id, 16);
VELMORA_CLAP_AT(clap_event_note_t, port_index, 20);
VELMORA_CLAP_AT(clap_event_note_t, channel, 22);
VELMORA_CLAP_AT(clap_event_note_t, key, 24);
VELMORA_CLAP_AT(clap_event_note_t, velocity, 32);
VELMORA_CLAP_LAYOUT(clap_event_param_value_t, 56);
VELMORA_CLAP_AT(clap_event_param_value_t, param_id, 16);
VELMORA_CLAP_AT(clap_event_param_value_t, cookie, 24);
VELMORA_CLAP_AT(clap_event_param_value_t, note_id, 32);
VELMORA_CLAP_AT(clap_event_param_value_t, port_index, 36);
VELMORA_CLAP_AT(clap_event_param_value_t, channel, 38);
VELMORA_CLAP_AT(clap_event_param_value_t, key, 40);
VELMORA_CLAP_AT(clap_event_param_value_t, value, 48);
VELMORA_CLAP_LAYOUT(clap_event_param_gesture_t, 20);
VELMORA_CLAP_AT(clap_event_param_gesture_t, param_id, 16);
VELMORA_CLAP_LAYOUT(clap_event_transport_t, 104);
VELMORA_CLAP_AT(clap_event_transport_t, flags, 16);
VELMORA_CLAP_AT(clap_event_transport_t, song_pos_beats, 24);
VELMORA_CLAP_AT(clap_event_transport_t, song_pos_seconds, 32);
VELMORA_CLAP_AT(clap_event_transport_t, tempo, 40);
VELMORA_CLAP_AT(clap_event_transport_t, tempo_inc, 48);
VELMORA_CLAP_AT(clap_event_transport_t, loop_start_beats, 56);
VELMORA_CLAP_AT(clap_event_transport_t, loop_end_beats, 64);
VELMORA_CLAP_AT(clap_event_transport_t, bar_start, 88);
VELMORA_CLAP_AT(clap_event_transport_t, bar_number, 96);
VELMORA_CLAP_AT(clap_event_transport_t, tsig_num, 100);
VELMORA_CLAP_AT(clap_event_transport_t, tsig_denom, 102);
VELMORA_CLAP_LAYOUT(clap_event_midi_t, 24);
VELMORA_CLAP_AT(clap_event_midi_t, port_index, 16);
VELMORA_CLAP_AT(clap_event_midi_t, data, 18);
VELMORA_CLAP_LAYOUT(clap_event_midi_sysex_t, 40);
VELMORA_CLAP_AT(clap_event_midi_sysex_t, buffer, 24);
VELMORA_CLAP_AT(clap_event_midi_sysex_t, size, 32);
VELMORA_CLAP_LAYOUT(clap_input_events_t, 24);
VELMORA_CLAP_LAYOUT(clap_output_events_t, 16);

VELMORA_CLAP_LAYOUT(clap_audio_buffer_t, 32);
VELMORA_CLAP_AT(clap_audio_buffer_t, channel_count, 16);
VELMORA_CLAP_AT(clap_audio_buffer_t, latency, 20);
VELMORA_CLAP_AT(clap_audio_buffer_t, constant_mask, 24);
VELMORA_CLAP_LAYOUT(clap_process_t, 64);
VELMORA_CLAP_AT(clap_process_t, frames_count, 8);
VELMORA_CLAP_AT(clap_process_t, transport, 16);
VELMORA_CLAP_AT(clap_process_t, audio_outputs, 32);
VELMORA_CLAP_AT(clap_process_t, audio_inputs_count, 40);
VELMORA_CLAP_AT(clap_process_t, audio_outputs_count, 44);
VELMORA_CLAP_AT(clap_process_t, in_events, 48);
VELMORA_CLAP_AT(clap_process_t, out_events, 56);

// Two data pointers and ten function pointers, 8 bytes each, make 96; process is the tenth field,
// so it sits at 72.
VELMORA_CLAP_LAYOUT(clap_plugin_t, 96);
VELMORA_CLAP_AT(clap_plugin_t, init, 16);
VELMORA_CLAP_AT(clap_plugin_t, process, 72);
VELMORA_CLAP_AT(clap_plugin_t, on_main_thread, 88);
VELMORA_CLAP_LAYOUT(clap_plugin_factory_t, 24);
// The 12-byte version is padded to 16, and three function pointers bring it to 40.
VELMORA_CLAP_LAYOUT(clap_plugin_entry_t, 40);
VELMORA_CLAP_AT(clap_plugin_entry_t, init, 16);
VELMORA_CLAP_AT(clap_plugin_entry_t, get_factory, 32);

VELMORA_CLAP_LAYOUT(clap_audio_port_info_t, 288);
VELMORA_CLAP_AT(clap_audio_port_info_t, name, 4);
VELMORA_CLAP_AT(clap_audio_port_info_t, flags, 260);
VELMORA_CLAP_AT(clap_audio_port_info_t, channel_count, 264);
VELMORA_CLAP_AT(clap_audio_port_info_t, port_type, 272);
VELMORA_CLAP_AT(clap_audio_port_info_t, in_place_pair, 280);
VELMORA_CLAP_LAYOUT(clap_plugin_audio_ports_t, 16);
VELMORA_CLAP_LAYOUT(clap_note_port_info_t, 268);
VELMORA_CLAP_AT(clap_note_port_info_t, preferred_dialect, 8);
VELMORA_CLAP_AT(clap_note_port_info_t, name, 12);
VELMORA_CLAP_LAYOUT(clap_plugin_note_ports_t, 16);
VELMORA_CLAP_LAYOUT(clap_param_info_t, 1320);
VELMORA_CLAP_AT(clap_param_info_t, flags, 4);
VELMORA_CLAP_AT(clap_param_info_t, cookie, 8);
VELMORA_CLAP_AT(clap_param_info_t, name, 16);
VELMORA_CLAP_AT(clap_param_info_t, module, 272);
VELMORA_CLAP_AT(clap_param_info_t, min_value, 1296);
VELMORA_CLAP_AT(clap_param_info_t, max_value, 1304);
VELMORA_CLAP_AT(clap_param_info_t, default_value, 1312);
VELMORA_CLAP_LAYOUT(clap_plugin_params_t, 48);
VELMORA_CLAP_LAYOUT(clap_host_params_t, 24);
VELMORA_CLAP_LAYOUT(clap_istream_t, 16);
VELMORA_CLAP_LAYOUT(clap_ostream_t, 16);
VELMORA_CLAP_LAYOUT(clap_plugin_state_t, 16);
VELMORA_CLAP_LAYOUT(clap_host_state_t, 8);
VELMORA_CLAP_LAYOUT(clap_plugin_latency_t, 8);
VELMORA_CLAP_LAYOUT(clap_plugin_render_t, 16);
VELMORA_CLAP_LAYOUT(clap_host_thread_check_t, 16);
VELMORA_CLAP_LAYOUT(clap_host_log_t, 8);
VELMORA_CLAP_LAYOUT(clap_window_t, 16);
VELMORA_CLAP_AT(clap_window_t, x11, 8);
VELMORA_CLAP_AT(clap_window_t, win32, 8);
VELMORA_CLAP_LAYOUT(clap_gui_resize_hints_t, 12);
VELMORA_CLAP_AT(clap_gui_resize_hints_t, aspect_ratio_width, 4);
VELMORA_CLAP_AT(clap_gui_resize_hints_t, aspect_ratio_height, 8);
// Fifteen function pointers of 8 bytes make 120.
VELMORA_CLAP_LAYOUT(clap_plugin_gui_t, 120);
VELMORA_CLAP_LAYOUT(clap_host_gui_t, 40);
VELMORA_CLAP_LAYOUT(clap_plugin_timer_support_t, 8);
VELMORA_CLAP_LAYOUT(clap_host_timer_support_t, 16);
VELMORA_CLAP_LAYOUT(clap_plugin_posix_fd_support_t, 8);
VELMORA_CLAP_LAYOUT(clap_host_posix_fd_support_t, 24);

#undef VELMORA_CLAP_AT
#undef VELMORA_CLAP_LAYOUT
} // namespace clap_layout
