/*
 * Loads a CLAP module through its exported entry, creates one plug-in from its factory and drives
 * it the way a host would, for tests. The constructor opens the library and runs the entry's init.
 * `create` then makes and initialises the plug-in and fetches its params and state extensions, and
 * `activate` sizes 14 output channels and starts processing. Tests queue input events with
 * `noteOn`, `midi` or `setParam`, then call `process` or `flush`, which hand the queue to the
 * plug-in and empty it, while whatever the plug-in pushes back is recorded in `sent`. The
 * plug-in's host callbacks reach this object through `host_data` and count or record what they are
 * asked.
 */
#pragma once

// A small CLAP host for the tests: it opens a module through `clap_entry` as
// a host does, offers the host extensions a real host offers (thread check,
// log, params, state, gui, timers), and runs blocks with input events and
// transport of the test's own, collecting what the plug-in sends back.

#include "plugin/clap_abi.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The module the tests load: the build's Velmora.clap, or the one the
// environment names (its build under the sanitizers).
inline juce::File clapModuleUnderTest()
{
    // When the environment variable is set it wins over the module path fixed at build time.
    if (const char* other = std::getenv("VELMORA_CLAP_UNDER_TEST"))
        return juce::File(other);
    return juce::File(VELMORA_CLAP_MODULE);
}

class ClapHost
{
public:
    // One output event as the plug-in pushed it.
    struct Sent
    {
        std::uint16_t type;
        std::uint32_t time;
        // Filled only for parameter value and gesture events; every other type keeps
        // CLAP_INVALID_ID here.
        clap_id param = CLAP_INVALID_ID;
        double value = 0.0;
        // The three MIDI bytes, copied only for CLAP_EVENT_MIDI events and zero otherwise.
        std::uint8_t midi[3] {};
    };

    // Nothing throws here: if the library does not open, lacks `clap_entry`, reports an
    // incompatible version or fails init, `factory` stays null and `create` later returns false.
    explicit ClapHost(const juce::File& module) : path(module.getFullPathName().toStdString())
    {
        host.clap_version = CLAP_VERSION;
        // `host_data` is how the captureless callbacks below find this object again, through
        // `self`.
        host.host_data = this;
        host.name = "Velmora tests";
        host.vendor = "Quenvale";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host_t* h, const char* id) { return self(h).extension(id); };
        // Restart and process requests are ignored; only `request_callback` is counted.
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { ++self(h).callbacksRequested; };
        if (library.open(module.getFullPathName()))
            entry = static_cast<const clap_plugin_entry_t*>(library.getFunction("clap_entry"));
        if (entry != nullptr && clap_version_is_compatible(entry->clap_version) && entry->init(path.c_str()))
        {
            // `entered` records that init succeeded, so the destructor pairs `deinit` with a
            // successful init only.
            entered = true;
            factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        }
    }

    ~ClapHost()
    {
        // The plug-in is destroyed before the entry is deinitialised.
        destroy();
        if (entered)
            entry->deinit();
    }

    // Not copyable, since `host_data` points back at this object and the library handle is owned
    // here.
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    const clap_plugin_entry_t* entryPoint() const { return entry; }
    const clap_plugin_factory_t* pluginFactory() const { return factory; }

    // Creates and initialises the factory's plug-in with the id.
    bool create(const char* id)
    {
        // Returns false if the plug-in cannot be made or initialised, or if the params or state
        // extension is missing. In the last two cases `plugin` is still set, so `destroy` still
        // tears it down.
        if (factory == nullptr)
            return false;
        plugin = factory->create_plugin(factory, &host, id);
        if (plugin == nullptr || !plugin->init(plugin))
            return false;
        params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        return params != nullptr && state != nullptr;
    }

    void destroy()
    {
        // Does nothing once the plug-in is gone, so the destructor can run after a test has
        // already called it.
        if (plugin == nullptr)
            return;
        destroyActivation();
        plugin->destroy(plugin);
        plugin = nullptr;
    }

    // Stops processing and deactivates, as a host does before activating
    // again with other settings.
    void destroyActivation()
    {
        // Processing is stopped before deactivation, and both flags are cleared even when neither
        // was set.
        if (processing)
            plugin->stop_processing(plugin);
        if (active)
            plugin->deactivate(plugin);
        processing = active = false;
    }

    bool isProcessing() const { return processing; }

    template <typename Extension>
    const Extension* extension(const char* id) const
    {
        // Needs a created plug-in; it casts whatever the plug-in's `get_extension` returns for the
        // id.
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }

    // Both channel sets get `maxFrames` samples each, and `runBlock` writes into them, so later
    // blocks need `frames` no larger than this. The minimum frame count passed is 1. Processing
    // starts only after a successful activation, and the result is true only when both steps
    // succeed.
    bool activate(double rate, std::uint32_t maxFrames)
    {
        sampleRate = rate;
        // 14 channels are the 7 stereo output ports that `runBlock` lays out.
        channels.assign(14, std::vector<float>(maxFrames));
        doubleChannels.assign(14, std::vector<double>(maxFrames));
        active = plugin->activate(plugin, rate, 1, maxFrames);
        if (active)
            processing = plugin->start_processing(plugin);
        return active && processing;
    }

    // Input events for the next block, kept in the order added.
    void noteOn(std::uint32_t time, int key, double velocity, int channel = 0)
    {
        addNote(CLAP_EVENT_NOTE_ON, time, key, velocity, channel);
    }
    void noteOff(std::uint32_t time, int key, int channel = 0) { addNote(CLAP_EVENT_NOTE_OFF, time, key, 0.0, channel); }
    void midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        clap_event_midi_t event {};
        // The header carries the event's own size, so the byte copy in `add` and the pointer
        // handed out by `inputEvents` cover the same length.
        event.header = { sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
        event.data[0] = status;
        event.data[1] = data1;
        event.data[2] = data2;
        add(event);
    }
    void setParam(std::uint32_t time, clap_id id, double value)
    {
        clap_event_param_value_t event {};
        event.header = { sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = id;
        // -1 on note id, port, channel and key makes the change apply to the whole parameter
        // rather than to one note.
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = value;
        add(event);
    }
    template <typename Event>
    void add(const Event& event)
    {
        // Stores a byte copy of the whole event, so event types of different sizes share one queue
        // and the caller's object need not outlive the call.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
        events.emplace_back(bytes, bytes + sizeof event);
    }

    // The transport the next blocks see; none while `transport` is off.
    bool transportOn = false;
    // `runBlock` passes `&transport` only while `transportOn` is set and uses the struct as it
    // stands, so the test must fill in its header and flags.
    clap_event_transport_t transport {};

    // Runs one block on an audio thread of its own, as hosts do; the output
    // of all 14 channels lands in `channels` (or `doubleChannels`).
    clap_process_status process(std::uint32_t frames, bool doubles = false)
    {
        clap_process_status status = CLAP_PROCESS_ERROR;
        std::thread audio([&] {
            // The block's thread id is published so the thread-check extension answers
            // `is_audio_thread` as true only inside the block; it is reset to the empty id after
            // the join.
            audioThread = std::this_thread::get_id();
            status = runBlock(frames, doubles);
        });
        audio.join();
        audioThread = {};
        return status;
    }

    // Flushes parameter changes outside the blocks (the main thread).
    void flush()
    {
        // `sent` is cleared and the queued events go to `params->flush` on the calling thread,
        // then the queue is emptied. A created plug-in with the params extension is required.
        sent.clear();
        const clap_input_events_t in = inputEvents();
        const clap_output_events_t out = outputEvents();
        params->flush(plugin, &in, &out);
        events.clear();
    }

    std::vector<std::uint8_t> saveState() const
    {
        std::vector<std::uint8_t> bytes;
        clap_ostream_t stream { &bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) {
                                   auto* to = static_cast<std::vector<std::uint8_t>*>(s->ctx);
                                   // A host's stream takes at most a few kB per call.
                                   const auto n = std::min<std::uint64_t>(size, 4096);
                                   const auto* from = static_cast<const std::uint8_t*>(data);
                                   to->insert(to->end(), from, from + n);
                                   return static_cast<std::int64_t>(n);
                               } };
        // A failed save returns an empty vector rather than a partial one.
        if (!state->save(plugin, &stream))
            bytes.clear();
        return bytes;
    }

    bool loadState(const std::vector<std::uint8_t>& bytes) const
    {
        struct Reader
        {
            const std::vector<std::uint8_t>& bytes;
            std::size_t at = 0;
        } reader { bytes };
        // Each read hands out at most 1000 bytes and returns 0 once every byte is consumed, which
        // ends the stream: 2500 bytes come back as 1000, 1000, 500, then 0.
        clap_istream_t stream { &reader, [](const clap_istream_t* s, void* buffer, std::uint64_t size) {
                                   auto& r = *static_cast<Reader*>(s->ctx);
                                   const auto n = std::min<std::uint64_t>({ size, 1000, r.bytes.size() - r.at });
                                   std::memcpy(buffer, r.bytes.data() + r.at, static_cast<std::size_t>(n));
                                   r.at += static_cast<std::size_t>(n);
                                   return static_cast<std::int64_t>(n);
                               } };
        return state->load(plugin, &stream);
    }

    // Calls `call` on a thread that is not the host's main thread.
    template <typename Call>
    static void offMainThread(Call&& call)
    {
        // Joined before returning, so the call's effects are visible afterwards. On that thread
        // the thread check reports neither the main nor the audio thread.
        std::thread other(call);
        other.join();
    }

    // Public so tests can call the plug-in and its extensions directly and inspect what the host
    // recorded.
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    // Hold the last block's output, 32-bit or 64-bit as that block was run.
    std::vector<std::vector<float>> channels;
    std::vector<std::vector<double>> doubleChannels;
    // Cleared at the start of every `process` and `flush`, so it holds only the most recent call's
    // output.
    std::vector<Sent> sent;
    std::vector<std::string> logged;
    // Incremented by the host callbacks: `rescans` by the params rescan, `flushesRequested` by the
    // params flush request, `callbacksRequested` by `request_callback`.
    int flushesRequested = 0, rescans = 0, callbacksRequested = 0;
    // Periods of the timers the plug-in registered; a timer's id is its index here.
    std::vector<std::uint32_t> timers;
    std::vector<int> fds;

private:
    static ClapHost& self(const clap_host_t* h) { return *static_cast<ClapHost*>(h->host_data); }

    // The note id -1 leaves the note unidentified and the port is always 0; channel and key are
    // narrowed to 16 bits.
    void addNote(std::uint16_t type, std::uint32_t time, int key, double velocity, int channel)
    {
        clap_event_note_t event {};
        event.header = { sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        event.note_id = -1;
        event.port_index = 0;
        event.channel = static_cast<std::int16_t>(channel);
        event.key = static_cast<std::int16_t>(key);
        event.velocity = velocity;
        add(event);
    }

    // The list reads `events` through `ctx` each time the plug-in asks, so it sees the queue as it
    // stands. An index past the end yields null.
    clap_input_events_t inputEvents()
    {
        return { this, [](const clap_input_events_t* list) {
                    return static_cast<std::uint32_t>(static_cast<ClapHost*>(list->ctx)->events.size());
                },
                 [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
                     auto& all = static_cast<ClapHost*>(list->ctx)->events;
                     if (index >= all.size())
                         return nullptr;
                     return reinterpret_cast<const clap_event_header_t*>(all[index].data());
                 } };
    }

    clap_output_events_t outputEvents()
    {
        // Every pushed event is recorded and accepted. Only parameter value, gesture begin/end and
        // MIDI events have their details copied.
        return { this, [](const clap_output_events_t* list, const clap_event_header_t* event) {
                    auto& h = *static_cast<ClapHost*>(list->ctx);
                    Sent s { event->type, event->time };
                    if (event->type == CLAP_EVENT_PARAM_VALUE)
                    {
                        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
                        s.param = value->param_id;
                        s.value = value->value;
                    }
                    else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
                        s.param = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
                    else if (event->type == CLAP_EVENT_MIDI)
                        std::memcpy(s.midi, reinterpret_cast<const clap_event_midi_t*>(event)->data, 3);
                    h.sent.push_back(s);
                    return true;
                } };
    }

    // Seven stereo ports share the 14 channels, with port p using channels 2p and 2p+1; for
    // example, port 3 writes channels 6 and 7. The pointer vectors are locals that live until
    // `process` returns.
    clap_process_status runBlock(std::uint32_t frames, bool doubles)
    {
        sent.clear();
        std::vector<float*> floatPointers;
        std::vector<double*> doublePointers;
        for (int ch = 0; ch < 14; ++ch)
        {
            floatPointers.push_back(channels[static_cast<std::size_t>(ch)].data());
            doublePointers.push_back(doubleChannels[static_cast<std::size_t>(ch)].data());
        }
        std::vector<clap_audio_buffer_t> outputs(7);
        for (std::size_t port = 0; port < outputs.size(); ++port)
        {
            // Zeroing first leaves the unused data pointer null and latency and constant mask at
            // 0, so only `data32` or `data64` is set.
            outputs[port] = {};
            outputs[port].channel_count = 2;
            if (doubles)
                outputs[port].data64 = doublePointers.data() + 2 * port;
            else
                outputs[port].data32 = floatPointers.data() + 2 * port;
        }
        const clap_input_events_t in = inputEvents();
        const clap_output_events_t out = outputEvents();
        clap_process_t block {};
        block.steady_time = steadyTime;
        block.frames_count = frames;
        block.transport = transportOn ? &transport : nullptr;
        block.audio_outputs = outputs.data();
        block.audio_outputs_count = static_cast<std::uint32_t>(outputs.size());
        block.in_events = &in;
        block.out_events = &out;
        const clap_process_status status = plugin->process(plugin, &block);
        // The queued input events are consumed by the block whatever status it returns. Steady
        // time then advances by the frame count, so 256-frame blocks start at 0, 256, 512.
        events.clear();
        steadyTime += frames;
        return status;
    }

    const void* extension(const char* id)
    {
        // These tables are static and shared by every ClapHost; each callback finds its own host
        // through `self`, so several hosts can coexist.
        static const clap_host_thread_check_t threadCheck = {
            [](const clap_host_t* h) { return std::this_thread::get_id() == self(h).mainThread; },
            [](const clap_host_t* h) { return std::this_thread::get_id() == self(h).audioThread; }
        };
        static const clap_host_log_t log = { [](const clap_host_t* h, clap_log_severity, const char* text) {
            self(h).logged.emplace_back(text);
        } };
        // Rescans are counted, clear requests are ignored, and flush requests are counted.
        static const clap_host_params_t params = {
            [](const clap_host_t* h, std::uint32_t) { ++self(h).rescans; },
            [](const clap_host_t*, clap_id, std::uint32_t) {},
            [](const clap_host_t* h) { ++self(h).flushesRequested; }
        };
        static const clap_host_state_t state = { [](const clap_host_t*) {} };
        // Registration always succeeds, with ids counting up from 0. Unregistering accepts any id
        // and leaves `timers` as it was.
        static const clap_host_timer_support_t timerSupport = {
            [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
                self(h).timers.push_back(period);
                *id = static_cast<clap_id>(self(h).timers.size() - 1);
                return true;
            },
            [](const clap_host_t*, clap_id) { return true; }
        };
        if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
            return &threadCheck;
        if (std::strcmp(id, CLAP_EXT_LOG) == 0)
            return &log;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
            return &params;
        if (std::strcmp(id, CLAP_EXT_STATE) == 0)
            return &state;
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &timerSupport;
        // Any id not listed above gets null.
        return nullptr;
    }

    std::string path;
    juce::DynamicLibrary library;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    bool entered = false;
    clap_host_t host {};
    // Whichever thread constructs the host counts as the main thread for the thread check.
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id audioThread {};
    bool active = false, processing = false;
    double sampleRate = 48000.0;
    std::int64_t steadyTime = 0;
    // Queued input events as raw bytes, one vector per event, in the order they were added.
    std::vector<std::vector<std::uint8_t>> events;
};
