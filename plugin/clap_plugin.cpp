// The CLAP adapter: a host's calls on one instance, turned into calls on the
// same JUCE processor the VST 3 and LV2 wrappers drive.
//
// Parameters are exchanged as plain values (the ranges the LV2 manifest
// publishes), the identifiers are the parameter indices, as in the VST 3.
// Host changes apply at their sample offset: the block is rendered in slices
// between them. What the instrument changes itself goes back to the host as
// output events, from the audio thread's blocks or from a flush.

#include "plugin/clap_plugin.h"

#include "editor/velmora_editor.h"
#include "plugin/velmora_parameter.h"
#include "plugin/velmora_processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
namespace juce
{
// JUCE's own message loop step on Linux (its events module defines it).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace velmora_clap
{
namespace
{
// The list ends with a null pointer, which is how readers of the descriptor find its end.
const char* const kFeatures[] = { "instrument", "synthesizer", "stereo", nullptr };

// The MIDI Thru echo and the parameter changes of one block or flush: room
// made with the instance, so that the audio thread never grows it.
constexpr std::size_t kOutputEventRoom = 8192;
// The largest state a host may hand us: far beyond a song's (sequences of
// every step filled hold well under a megabyte).
constexpr std::uint64_t kMaxStateBytes = 64u << 20;
// How often the host's timer runs JUCE's messages (the editor's paint, its
// timers) where the host offers no file descriptors to watch.
constexpr std::uint32_t kMessageTimerMs = 16;

// Copies the text as UTF-8 into a fixed C buffer, truncated to capacity - 1 bytes and always
// terminated. For example, a 300-byte name in a 256-byte field keeps 255 bytes plus the
// terminator.
void copyName(char* destination, std::size_t capacity, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    // Capacity must be at least 1, because capacity - 1 is unsigned and would wrap at zero.
    // valueToText refuses a zero capacity before it gets here.
    const std::size_t length = std::min(utf8.size(), capacity - 1);
    std::memcpy(destination, utf8.data(), length);
    destination[length] = '\0';
}

// One output event of a block, in the order of its time.
struct OutputEvent
{
    // The frame offset within the block, or 0 for a flush; sendOutputEvents passes it unchanged to
    // the host.
    std::uint32_t time = 0;
    // Selects which fields count: CLAP_EVENT_MIDI uses midi, CLAP_EVENT_PARAM_VALUE uses param and
    // value, and the gesture types use param alone.
    std::uint16_t type = CLAP_EVENT_PARAM_VALUE;
    clap_id param = 0;
    double value = 0.0;
    // Holds at most three bytes, so renderSlice never echoes a longer message such as a sysex.
    std::uint8_t midi[3] {};
};

// The processor's play head: the host's transport at the start of the slice
// being rendered.
class ClapPlayHead : public juce::AudioPlayHead
{
public:
    // Returns a copy of the position that readTransport sets and advanceTransport moves on. The
    // processor reads it during each slice's processBlock.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

// Bridges one clap_plugin_t to one processor. It listens to the processor for the instrument's
// parameter reports and to the editor component for its resizes.
class ClapPlugin : private juce::AudioProcessorListener, private juce::ComponentListener
{
public:
    // Every C callback recovers this object through plugin_data, so plugin must keep a fixed
    // address. createPlugin allocates the object on the heap, and destroy deletes it.
    explicit ClapPlugin(const clap_host_t* clapHost) : host(clapHost)
    {
        plugin.desc = &descriptor();
        plugin.plugin_data = this;
        plugin.init = [](const clap_plugin_t* p) { return self(p).init(); };
        // Deletes the whole object, including the clap_plugin_t the host holds, so the host may
        // not touch that struct afterwards.
        plugin.destroy = [](const clap_plugin_t* p) { delete &self(p); };
        plugin.activate = [](const clap_plugin_t* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
            return self(p).activate(rate, minFrames, maxFrames);
        };
        plugin.deactivate = [](const clap_plugin_t* p) { self(p).deactivate(); };
        plugin.start_processing = [](const clap_plugin_t* p) { return self(p).startProcessing(); };
        plugin.stop_processing = [](const clap_plugin_t* p) { self(p).stopProcessing(); };
        plugin.reset = [](const clap_plugin_t* p) { self(p).reset(); };
        plugin.process = [](const clap_plugin_t* p, const clap_process_t* process) { return self(p).process(process); };
        plugin.get_extension = [](const clap_plugin_t* p, const char* id) { return self(p).extension(id); };
        plugin.on_main_thread = [](const clap_plugin_t* p) { self(p).mainThreadCallback(); };
    }

    // The editor goes first because it refers to the processor. Then the host's timer and fds are
    // released. The listener and play head are detached last, because playHead is a member
    // destroyed before processor.
    ~ClapPlugin() override
    {
        destroyGui();
        if (timerId != CLAP_INVALID_ID && hostTimers != nullptr)
            hostTimers->unregister_timer(host, timerId);
        unregisterFds();
        if (processor != nullptr)
        {
            processor->removeListener(this);
            processor->setPlayHead(nullptr);
        }
        // An explicit reset ends the processor here, before the members declared after it (such as
        // parameters and playHead) are destroyed. juceInit, declared earlier, still outlives it.
        processor.reset();
    }

    const clap_plugin_t* clapPlugin() const { return &plugin; }

private:
    // plugin_data is set to this in the constructor, so the cast returns the owning instance.
    static ClapPlugin& self(const clap_plugin_t* p) { return *static_cast<ClapPlugin*>(p->plugin_data); }

    // ------------------------------------------------------------ threads

    // The host's main thread, asked of the host where it can tell; else the
    // thread that created the instance.
    bool onMainThread() const
    {
        // The host's own answer is preferred. Otherwise the current thread is compared with
        // mainThread, which is first taken at construction and taken again in init.
        if (threadCheck != nullptr && threadCheck->is_main_thread != nullptr)
            return threadCheck->is_main_thread(host);
        return std::this_thread::get_id() == mainThread;
    }

    void log(clap_log_severity severity, const char* text) const
    {
        // Logging is silent when the host offers no log extension.
        if (hostLog != nullptr && hostLog->log != nullptr)
            hostLog->log(host, severity, text);
    }

    // A call the format allows only on the main thread: refused elsewhere.
    bool mainThreadCall(const char* what) const
    {
        // Returns false off the main thread after logging the call's name, so the caller can bail
        // out.
        if (onMainThread())
            return true;
        log(CLAP_LOG_HOST_MISBEHAVING, (std::string(what) + " called off the main thread: ignored").c_str());
        return false;
    }

    template <typename Extension>
    const Extension* hostExtension(const char* id) const
    {
        // Returns null when the host has no get_extension. The cast relies on the host returning
        // the struct that belongs to id.
        if (host->get_extension == nullptr)
            return nullptr;
        return static_cast<const Extension*>(host->get_extension(host, id));
    }

    // ------------------------------------------------------------ life

    bool init()
    {
        // The thread the host calls init on is taken as its main thread for the fallback check.
        mainThread = std::this_thread::get_id();
        threadCheck = hostExtension<clap_host_thread_check_t>(CLAP_EXT_THREAD_CHECK);
        hostLog = hostExtension<clap_host_log_t>(CLAP_EXT_LOG);
        hostParams = hostExtension<clap_host_params_t>(CLAP_EXT_PARAMS);
        hostGui = hostExtension<clap_host_gui_t>(CLAP_EXT_GUI);
        hostTimers = hostExtension<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        hostFds = hostExtension<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        // A timer extension missing either function is dropped whole, so later code needs to check
        // only the pointer.
        if (hostTimers != nullptr && (hostTimers->register_timer == nullptr || hostTimers->unregister_timer == nullptr))
            hostTimers = nullptr;

        // The host's main thread is JUCE's message thread: the editor, the
        // processor's timer and the instrument's main-thread work run there.
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // Makes this thread JUCE's message thread, so the editor and its timers run on the host's
        // main thread.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        processor = std::make_unique<VelmoraProcessor>();
        processor->setPlayHead(&playHead);
        processor->addListener(this);
        // Keeps the processor's parameter objects in index order. A parameter's position here is
        // its CLAP id.
        for (auto* parameter : processor->getParameters())
            parameters.push_back(parameter);
        // One atomic slot per parameter. The vector is built at its final size because atomics can
        // be neither copied nor pushed back.
        hostKnown = std::vector<std::atomic<double>>(parameters.size());
        // This capacity is the limit that renderSlice and collectReports check before each
        // push_back, so the audio thread never reallocates the vector.
        outputEvents.reserve(kOutputEventRoom);
        // Seeds hostKnown with the current values, so nothing is reported until a value actually
        // changes.
        hostHasEveryValue();

        // The destructor unregisters only a timerId that differs from CLAP_INVALID_ID.
        if (hostTimers != nullptr)
            hostTimers->register_timer(host, kMessageTimerMs, &timerId);
        registerFds();
        // init always succeeds once the processor is built; the host extensions are all optional.
        return true;
    }

    bool activate(double rate, std::uint32_t, std::uint32_t maxFrames)
    {
        // Refused before init, off the main thread, or when the instance is already active.
        if (processor == nullptr || !mainThreadCall("activate") || active)
            return false;
        // The negated comparison also rejects a NaN rate. maxFrames must lie in 1..1048576 (1 <<
        // 20), which bounds the spare buffers below.
        if (!(rate > 0.0) || !std::isfinite(rate) || maxFrames == 0 || maxFrames > (1u << 20))
        {
            log(CLAP_LOG_HOST_MISBEHAVING, "activate: the sample rate or the block size is not usable");
            return false;
        }
        maxBlock = maxFrames;
        // One maxFrames-long run per output channel, used wherever the host supplies no buffer.
        // With 512 frames, channel ch starts at offset ch * 512.
        spareChannels.assign(static_cast<std::size_t>(Velmora::kNumOutputs) * maxFrames, 0.0);
        spareFloats.assign(static_cast<std::size_t>(Velmora::kNumOutputs) * maxFrames, 0.0f);
        // Reserves 65536 bytes of MIDI event storage up front, so a usual block's notes fit
        // without growing the buffer in process.
        midiIn.ensureSize(64 * 1024);
        // The rate and block size are set before prepareToPlay, so the processor sees them while
        // preparing.
        processor->setRateAndBufferSizeDetails(rate, static_cast<int>(maxFrames));
        processor->prepareToPlay(rate, static_cast<int>(maxFrames));
        // Kept for advanceTransport and for turning the host's seconds into a sample position.
        sampleRate = rate;
        active = true;
        return true;
    }

    void deactivate()
    {
        // Off the main thread, or when not active, the call is ignored without releasing anything.
        if (!mainThreadCall("deactivate") || !active)
            return;
        processor->releaseResources();
        active = false;
    }

    bool startProcessing()
    {
        // start_processing needs a prior successful activate; otherwise it is refused and logged.
        if (!active)
        {
            log(CLAP_LOG_HOST_MISBEHAVING, "start_processing before activate: refused");
            return false;
        }
        processing.store(true);
        return true;
    }

    // askForFlush reads this flag from other threads, so it is atomic.
    void stopProcessing() { processing.store(false); }

    void reset()
    {
        // Only silences voices; parameters and the sequencer state are left as they are.
        if (active)
            processor->instrument().allNotesOff();
    }

    void mainThreadCallback()
    {
        // Runs after host->request_callback. It drains JUCE's pending messages, then forwards one
        // flush request that askForFlush left for the main thread.
        if (processor == nullptr || !onMainThread())
            return;
        runMessages();
        // The exchange clears the flag, so a later report from another thread can request a fresh
        // callback.
        if (flushWanted.exchange(false) && hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush(host);
    }

    // ------------------------------------------------------------ process

    clap_process_status process(const clap_process_t* block)
    {
        // Before activate there are no spare buffers and no prepared processor, so the block is
        // refused.
        if (!active || block == nullptr)
            return CLAP_PROCESS_ERROR;
        const std::uint32_t frames = block->frames_count;
        // More frames than maxBlock would overrun the spare channels, which were sized for
        // maxBlock.
        if (frames > maxBlock)
        {
            log(CLAP_LOG_HOST_MISBEHAVING, "process: more frames than activate announced");
            return CLAP_PROCESS_ERROR;
        }
        // While set, askForFlush requests nothing, because the end of this block carries every
        // report made during it.
        inProcess = true;
        outputEvents.clear();
        // The play head starts at the block's transport and is advanced slice by slice in
        // renderSlice.
        readTransport(block->transport);

        // The host's output channels, or ours where it gave none.
        const bool doubles = block->audio_outputs_count > 0 && block->audio_outputs != nullptr
                          && block->audio_outputs[0].data64 != nullptr;
        // The sample size follows port 0's data64: when present, every port is treated as 64-bit,
        // matching the common-sample-size flag the ports declare.
        std::array<float*, Velmora::kNumOutputs> floats {};
        std::array<double*, Velmora::kNumOutputs> doublesOut {};
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        {
            // Every port is stereo, so channel ch is port ch / 2 and channel ch % 2. For example,
            // ch 3 is port 1, channel 1.
            const std::uint32_t port = static_cast<std::uint32_t>(ch / 2), channel = static_cast<std::uint32_t>(ch % 2);
            // Each channel starts on its spare run. It switches to the host's buffer only when
            // that port, channel and pointer all exist.
            float* f = spareFloats.data() + static_cast<std::size_t>(ch) * maxBlock;
            double* d = spareChannels.data() + static_cast<std::size_t>(ch) * maxBlock;
            if (block->audio_outputs != nullptr && port < block->audio_outputs_count
                && channel < block->audio_outputs[port].channel_count)
            {
                const clap_audio_buffer_t& buffer = block->audio_outputs[port];
                if (doubles && buffer.data64 != nullptr && buffer.data64[channel] != nullptr)
                    d = buffer.data64[channel];
                else if (!doubles && buffer.data32 != nullptr && buffer.data32[channel] != nullptr)
                    f = buffer.data32[channel];
            }
            floats[static_cast<std::size_t>(ch)] = f;
            doublesOut[static_cast<std::size_t>(ch)] = d;
        }

        // Events in the order of their time; a host's parameter change or a
        // new transport ends the slice before it.
        const clap_input_events_t* in = block->in_events;
        // Without a usable input list the count is 0, and the whole block renders as one slice.
        const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
        std::uint32_t sliceStart = 0;
        bool misordered = false;
        // Collects the events of the current slice. renderSlice empties it after each slice.
        midiIn.clear();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const clap_event_header_t* event = in->get(in, i);
            // Null events and events outside the core space are skipped without counting as
            // misordered.
            if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
                continue;
            // Late or out-of-order events apply where the block has got to;
            // events past its end, at its last frame.
            std::uint32_t time = event->time;
            // An event before sliceStart falls in audio already rendered. For example, with
            // sliceStart 100, an event at 40 moves to 100. In a 256-frame block, an event at 300
            // moves to 255.
            if (time < sliceStart || time >= frames)
            {
                misordered = true;
                time = std::clamp(time, sliceStart, frames > 0 ? frames - 1 : 0);
            }
            // Only parameter and transport events end a slice. Notes and MIDI keep their offsets
            // inside the slice.
            const bool splits = event->type == CLAP_EVENT_PARAM_VALUE || event->type == CLAP_EVENT_TRANSPORT;
            if (splits && time > sliceStart)
            {
                // Renders up to the event's frame so the change holds from that frame on. A change
                // at 128 in a 256-frame block renders 0-127 with the old value, then 128-255 with
                // the new one.
                renderSlice(sliceStart, time, doubles, floats, doublesOut);
                sliceStart = time;
            }
            // The offset is relative to sliceStart, because renderInto's buffer begins at that
            // frame.
            takeEvent(*event, time - sliceStart);
        }
        // Renders the tail. An empty block still calls renderSlice, which skips the audio but
        // echoes the events taken.
        if (sliceStart < frames || frames == 0)
            renderSlice(sliceStart, frames, doubles, floats, doublesOut);
        if (misordered)
            log(CLAP_LOG_HOST_MISBEHAVING, "process: events out of order or past the block, applied at the nearest frame");

        // Every channel carries sound or was cleared; none is constant.
        for (std::uint32_t port = 0; block->audio_outputs != nullptr && port < block->audio_outputs_count; ++port)
            block->audio_outputs[port].constant_mask = 0;

        // Runs before collectReports, which gathers the reports at the block's last frame, or 0
        // for an empty block.
        processor->sendPendingReports();
        collectReports(frames > 0 ? frames - 1 : 0);
        // Pushes everything gathered for this block in the order recorded, then empties the list.
        sendOutputEvents(block->out_events);
        inProcess = false;
        return CLAP_PROCESS_CONTINUE;
    }

    // Starts from an empty PositionInfo, so a null transport or an absent flag leaves that field
    // unset.
    void readTransport(const clap_event_transport_t* transport)
    {
        juce::AudioPlayHead::PositionInfo info;
        if (transport != nullptr)
        {
            if ((transport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
                info.setBpm(transport->tempo);
            if ((transport->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
            {
                // CLAP's beat and second positions are fixed-point integers; dividing by the
                // factor gives beats and seconds.
                info.setPpqPosition(static_cast<double>(transport->song_pos_beats) / CLAP_BEATTIME_FACTOR);
                info.setPpqPositionOfLastBarStart(static_cast<double>(transport->bar_start) / CLAP_BEATTIME_FACTOR);
                info.setBarCount(transport->bar_number);
                if ((transport->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0)
                    info.setLoopPoints(juce::AudioPlayHead::LoopPoints {
                        static_cast<double>(transport->loop_start_beats) / CLAP_BEATTIME_FACTOR,
                        static_cast<double>(transport->loop_end_beats) / CLAP_BEATTIME_FACTOR });
            }
            if ((transport->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
            {
                const double seconds = static_cast<double>(transport->song_pos_seconds) / CLAP_SECTIME_FACTOR;
                info.setTimeInSeconds(seconds);
                // Samples come from seconds at the active rate. For example, 2.5 s at 48000 Hz
                // gives 120000.
                info.setTimeInSamples(static_cast<std::int64_t>(std::llround(seconds * sampleRate)));
            }
            // A zero denominator is skipped, so no time signature is set.
            if ((transport->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && transport->tsig_denom > 0)
                info.setTimeSignature(juce::AudioPlayHead::TimeSignature { transport->tsig_num, transport->tsig_denom });
            info.setIsPlaying((transport->flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
            info.setIsRecording((transport->flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
            info.setIsLooping((transport->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
        }
        // Replaces the whole position, so a transport event mid-block discards what
        // advanceTransport had added.
        playHead.position = info;
    }

    // The transport moves on with the slices of a block.
    void advanceTransport(std::uint32_t frames)
    {
        auto& position = playHead.position;
        // A stopped transport, or an empty slice, leaves the position where it is.
        if (!position.getIsPlaying() || frames == 0)
            return;
        // For example, 480 frames at 48000 Hz is 0.01 s. At 120 bpm that moves the ppq position on
        // by 0.01 * 120 / 60 = 0.02.
        const double seconds = frames / sampleRate;
        if (const auto samples = position.getTimeInSamples())
            position.setTimeInSamples(*samples + frames);
        if (const auto time = position.getTimeInSeconds())
            position.setTimeInSeconds(*time + seconds);
        if (const auto ppq = position.getPpqPosition())
            if (const auto bpm = position.getBpm())
                position.setPpqPosition(*ppq + seconds * *bpm / 60.0);
    }

    void takeEvent(const clap_event_header_t& event, std::uint32_t offset)
    {
        const int at = static_cast<int>(offset);
        switch (event.type)
        {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        {
            // The size is checked before the reinterpret, so a short event is never read past its
            // end.
            if (event.size < sizeof(clap_event_note_t))
                return;
            const auto& note = reinterpret_cast<const clap_event_note_t&>(event);
            // Channel -1 and key -1 are wildcards; anything else outside 0-15 and 0-127 is
            // dropped.
            if (note.channel < -1 || note.channel > 15 || note.key < -1 || note.key > 127)
                return;
            // CLAP channels 0-15 become JUCE's 1-16, and -1 spans all 16. For example, channel 2
            // becomes JUCE channel 3 alone.
            const int first = note.channel < 0 ? 1 : note.channel + 1, last = note.channel < 0 ? 16 : note.channel + 1;
            // A NaN or infinite velocity becomes 0.
            const double velocity = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0, 1.0) : 0.0;
            for (int channel = first; channel <= last; ++channel)
            {
                if (event.type == CLAP_EVENT_NOTE_ON)
                {
                    // A note-on for key -1 has no key to start, so the whole event is dropped.
                    if (note.key < 0)
                        return;
                    // The velocity is scaled to 1..127, with a floor of 1 because MIDI treats
                    // velocity 0 as note-off. For example, 0.5 gives lround(63.5) = 64.
                    const auto v = static_cast<juce::uint8>(std::clamp(static_cast<int>(std::lround(velocity * 127.0)), 1, 127));
                    midiIn.addEvent(juce::MidiMessage::noteOn(channel, note.key, v), at);
                }
                else if (note.key < 0)
                    midiIn.addEvent(juce::MidiMessage::allNotesOff(channel), at);
                else
                    midiIn.addEvent(juce::MidiMessage::noteOff(channel, note.key,
                                                               static_cast<juce::uint8>(std::lround(velocity * 127.0))),
                                    at);
            }
            return;
        }
        case CLAP_EVENT_MIDI:
        {
            if (event.size < sizeof(clap_event_midi_t))
                return;
            const auto& midi = reinterpret_cast<const clap_event_midi_t&>(event);
            // A status byte is required. 0xF0 is excluded because sysex arrives as its own event
            // type.
            if ((midi.data[0] & 0x80) == 0 || midi.data[0] == 0xF0)
                return;
            // The length comes from the status byte and is clamped to the three bytes the event
            // holds.
            const int length = juce::MidiMessage::getMessageLengthFromFirstByte(midi.data[0]);
            midiIn.addEvent(midi.data, std::clamp(length, 1, 3), at);
            return;
        }
        case CLAP_EVENT_MIDI_SYSEX:
        {
            if (event.size < sizeof(clap_event_midi_sysex_t))
                return;
            const auto& sysex = reinterpret_cast<const clap_event_midi_sysex_t&>(event);
            // Accepts only a non-null buffer of 2 to 65536 bytes that starts with 0xF0.
            if (sysex.buffer != nullptr && sysex.size >= 2 && sysex.size <= 65536 && sysex.buffer[0] == 0xF0)
                midiIn.addEvent(sysex.buffer, static_cast<int>(sysex.size), at);
            return;
        }
        case CLAP_EVENT_PARAM_VALUE:
        {
            if (event.size < sizeof(clap_event_param_value_t))
                return;
            const auto& change = reinterpret_cast<const clap_event_param_value_t&>(event);
            // Applied at once. process already ended the slice at this event, so the change lands
            // on its frame.
            setFromHost(change.param_id, change.value);
            return;
        }
        case CLAP_EVENT_TRANSPORT:
            if (event.size >= sizeof(clap_event_transport_t))
                readTransport(reinterpret_cast<const clap_event_transport_t*>(&event));
            return;
        default:
            return; // modulation, expressions and MIDI 2 are not the instrument's
        }
    }

    template <typename Sample>
    void renderInto(std::array<Sample*, Velmora::kNumOutputs>& channels, std::uint32_t from, std::uint32_t to)
    {
        // Points each channel at frame `from`, so the processor renders only the slice without
        // copying.
        std::array<Sample*, Velmora::kNumOutputs> slice {};
        for (std::size_t ch = 0; ch < slice.size(); ++ch)
            slice[ch] = channels[ch] + from;
        // This AudioBuffer constructor refers to the given pointers, so the samples land straight
        // in the host's or the spare buffers.
        juce::AudioBuffer<Sample> buffer(slice.data(), Velmora::kNumOutputs, static_cast<int>(to - from));
        // midiIn holds only this slice's events, with offsets measured from `from`.
        processor->processBlock(buffer, midiIn);
    }

    void renderSlice(std::uint32_t from, std::uint32_t to, bool doubles, std::array<float*, Velmora::kNumOutputs>& floats,
                     std::array<double*, Velmora::kNumOutputs>& doublesOut)
    {
        // An empty slice renders no audio and leaves the transport alone, but still echoes its
        // MIDI.
        if (to > from)
        {
            if (doubles)
                renderInto(doublesOut, from, to);
            else
                renderInto(floats, from, to);
            advanceTransport(to - from);
        }
        // What the processor left in the buffer is the MIDI Thru echo.
        for (const auto metadata : midiIn)
        {
            // Messages over three bytes are not echoed. Once the list reaches its reserved
            // capacity, further echoes are dropped.
            if (metadata.numBytes > 3 || outputEvents.size() == outputEvents.capacity())
                continue;
            OutputEvent out;
            out.type = CLAP_EVENT_MIDI;
            // Turns the slice offset back into block time; a negative position counts as 0.
            out.time = from + static_cast<std::uint32_t>(std::max(metadata.samplePosition, 0));
            std::memcpy(out.midi, metadata.data, static_cast<std::size_t>(metadata.numBytes));
            outputEvents.push_back(out);
        }
        // Emptied so that the next slice starts with only its own events.
        midiIn.clear();
    }

    // ------------------------------------------------------------ parameters

    const IParam& instrumentParam(int index) const { return *processor->instrument().GetParam(index); }

    // Ids are parameter indices, so any id below the count is valid.
    bool validId(clap_id id) const { return id < parameters.size(); }

    // A value from the host is constrained to the parameter's plain range, recorded as known to
    // the host, and applied in normalized form.
    void setFromHost(clap_id id, double value)
    {
        if (!validId(id) || !std::isfinite(value))
        {
            log(CLAP_LOG_HOST_MISBEHAVING, "a parameter change for an unknown parameter or with no number: ignored");
            return;
        }
        const IParam& param = instrumentParam(static_cast<int>(id));
        const double plain = param.Constrain(value);
        // Stored before applying it, so collectReports finds the host already holds this value and
        // sends nothing back.
        hostKnown[id].store(plain);
        applyHostValue(processor->instrument(), static_cast<int>(id), param.ToNormalized(plain));
    }

    // The host reads every value (at the start, after a state): none is
    // sent to it until it changes.
    void hostHasEveryValue()
    {
        // After this, collectReports sends a parameter only once its value differs from the one
        // stored here.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            hostKnown[i].store(instrumentParam(static_cast<int>(i)).Value());
    }

    std::uint32_t paramCount() const { return static_cast<std::uint32_t>(parameters.size()); }

    bool paramInfo(std::uint32_t index, clap_param_info_t* info) const
    {
        // Any index from 0 to paramCount() - 1 is answered; others return false.
        if (info == nullptr || index >= parameters.size())
            return false;
        const IParam& param = instrumentParam(static_cast<int>(index));
        *info = {};
        // The id equals the index, matching the ids that setFromHost and paramValue accept.
        info->id = index;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        // Marked stepped only when the parameter is stepped and has at least one step.
        if (param.GetStepped() && param.GetNSteps() > 0)
            info->flags |= CLAP_PARAM_IS_STEPPED;
        // Display texts, bools and enums are all offered to the host as enumerations.
        if (param.NDisplayTexts() > 0 || param.Type() == IParam::kTypeBool || param.Type() == IParam::kTypeEnum)
            info->flags |= CLAP_PARAM_IS_ENUM;
        copyName(info->name, sizeof info->name, juce::String::fromUTF8(param.GetName()));
        juce::StringArray path;
        // The module is the chain of group names joined by "/": groups A then B give "A/B", and a
        // parameter in no group gets an empty module.
        for (const auto* group : processor->getParameterTree().getGroupsForParameter(parameters[index]))
            path.add(group->getName());
        copyName(info->module, sizeof info->module, path.joinIntoString("/"));
        // The range and default are plain values, the same units that setFromHost and paramValue
        // use.
        info->min_value = param.GetMin();
        info->max_value = param.GetMax();
        info->default_value = param.GetDefault();
        return true;
    }

    bool paramValue(clap_id id, double* value) const
    {
        if (value == nullptr || !validId(id))
            return false;
        *value = instrumentParam(static_cast<int>(id)).Value();
        return true;
    }

    bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity) const
    {
        // Any null or zero-sized buffer, unknown id or non-finite value returns false.
        if (text == nullptr || capacity == 0 || !validId(id) || !std::isfinite(value))
            return false;
        const IParam& param = instrumentParam(static_cast<int>(id));
        std::string display;
        // Constrained before formatting, so an out-of-range value shows the text of its clamped
        // value.
        param.GetDisplay(param.Constrain(value), display);
        copyName(text, capacity, juce::String::fromUTF8(display.c_str()));
        return true;
    }

    bool textToValue(clap_id id, const char* text, double* value) const
    {
        if (text == nullptr || value == nullptr || !validId(id))
            return false;
        double plain = 0.0;
        // A parse failure returns false. A parsed value is clamped into range before being
        // returned.
        if (!instrumentParam(static_cast<int>(id)).StringToValue(text, plain))
            return false;
        *value = instrumentParam(static_cast<int>(id)).Constrain(plain);
        return true;
    }

    void flush(const clap_input_events_t* in, const clap_output_events_t* out)
    {
        // Never beside a block (the format forbids it): on the audio thread
        // while active, else on the main thread; the values apply at once.
        inProcess = true; // what this flush reports needs no other
        const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const clap_event_header_t* event = in->get(in, i);
            // Only parameter values are taken. Notes and transport events in a flush are ignored.
            if (event != nullptr && event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE
                && event->size >= sizeof(clap_event_param_value_t))
            {
                const auto& change = reinterpret_cast<const clap_event_param_value_t&>(*event);
                setFromHost(change.param_id, change.value);
            }
        }
        processor->sendPendingReports();
        // Clears leftovers, so only this flush's reports go out.
        outputEvents.clear();
        // A flush has no block timeline, so every report gets time 0.
        collectReports(0);
        sendOutputEvents(out);
        inProcess = false;
    }

    // What the instrument changed and the host has not heard: the gestures
    // in their order, then every value that differs from the host's. They go
    // at the block's last frame (or a flush's first), after the echoed MIDI,
    // so the block's events stay in the order of their time unsorted.
    void collectReports(std::uint32_t time)
    {
        // Returns false once capacity is reached. The dropped report's bit stays set, so a later
        // block or flush can send it.
        auto push = [&](std::uint16_t type, clap_id id) {
            if (outputEvents.size() == outputEvents.capacity())
                return false;
            OutputEvent out;
            out.time = time;
            out.type = type;
            out.param = id;
            out.value = instrumentParam(static_cast<int>(id)).Value();
            outputEvents.push_back(out);
            return true;
        };
        auto valueOf = [&](clap_id id) {
            // The bit layout is word id / 64 and bit id % 64. For example, id 70 is word 1, bit 6.
            const std::uint64_t bit = std::uint64_t { 1 } << (id % 64);
            if ((reported[id / 64].load() & bit) == 0)
                return;
            const double value = instrumentParam(static_cast<int>(id)).Value();
            // When the host already holds the value, the bit is cleared with no event. This covers
            // a change that was undone.
            if (hostKnown[id].load() == value)
                reported[id / 64].fetch_and(~bit);
            else if (push(CLAP_EVENT_PARAM_VALUE, id)) // else it waits for the next block
            {
                reported[id / 64].fetch_and(~bit);
                hostKnown[id].store(value);
            }
        };
        // Drains the ring from read to write. The unsigned difference stays right across counter
        // wraparound.
        for (std::uint32_t read = gestureRead.load(), end = gestureWrite.load(); read != end; ++read)
        {
            const Gesture gesture = gestures[read % gestures.size()];
            // The value is sent before the gesture's end, so the host receives the final value
            // inside the gesture.
            if (gesture.end)
                valueOf(gesture.id);
            push(gesture.end ? CLAP_EVENT_PARAM_GESTURE_END : CLAP_EVENT_PARAM_GESTURE_BEGIN, gesture.id);
            gestureRead.store(read + 1);
        }
        // Then every parameter whose bit is still set, in id order.
        for (clap_id id = 0; id < parameters.size(); ++id)
            valueOf(id);
    }

    void sendOutputEvents(const clap_output_events_t* out)
    {
        // Without an output queue nothing is sent, and the events stay listed until the next
        // clear.
        if (out == nullptr || out->try_push == nullptr)
            return;
        for (const OutputEvent& event : outputEvents)
        {
            // Each stored event becomes the matching CLAP struct on the stack for the push.
            if (event.type == CLAP_EVENT_MIDI)
            {
                clap_event_midi_t midi {};
                midi.header = { sizeof midi, event.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
                midi.port_index = 0;
                std::memcpy(midi.data, event.midi, sizeof midi.data);
                out->try_push(out, &midi.header);
            }
            else if (event.type == CLAP_EVENT_PARAM_VALUE)
            {
                clap_event_param_value_t value {};
                value.header = { sizeof value, event.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                value.param_id = event.param;
                // The -1 fields address the whole parameter rather than one note, port, channel or
                // key.
                value.note_id = -1;
                value.port_index = -1;
                value.channel = -1;
                value.key = -1;
                value.value = event.value;
                out->try_push(out, &value.header);
            }
            else
            {
                clap_event_param_gesture_t gesture {};
                // Gesture begin and end share one struct; the header's type tells them apart.
                gesture.header = { sizeof gesture, event.time, CLAP_CORE_EVENT_SPACE_ID, event.type, 0 };
                gesture.param_id = event.param;
                out->try_push(out, &gesture.header);
            }
        }
        // Emptied so the next block or flush starts with room for kOutputEventRoom events.
        outputEvents.clear();
    }

    // The processor tells its listeners of every change the instrument or
    // the editor made (host changes never reach here as reports: the
    // instrument holds them back while the host sets a value).
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        // Indices outside the parameter list are ignored.
        if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
            return;
        // A fetch_or sets the bit atomically, since this may run on the audio thread or the main
        // thread.
        reported[static_cast<std::size_t>(index) / 64].fetch_or(std::uint64_t { 1 } << (index % 64));
        askForFlush();
    }

    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { gesture(index, false); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { gesture(index, true); }

    // Queues the gesture in a 1024-slot ring that collectReports drains in order.
    void gesture(int index, bool end)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
            return;
        const std::uint32_t write = gestureWrite.load();
        // The ring is full when write - read reaches 1024. The gesture is dropped, but its value
        // bit stays set.
        if (write - gestureRead.load() >= gestures.size())
            return; // the host has not flushed for hundreds of gestures: the values still go
        gestures[write % gestures.size()] = { static_cast<clap_id>(index), end };
        // The slot is written before the counter is advanced, so a reader that sees the new count
        // also sees the gesture.
        gestureWrite.store(write + 1);
        askForFlush();
    }

    // Outside a block the host flushes when asked; in one, the block's end
    // carries the reports.
    void askForFlush()
    {
        // Within a block or flush, or while the host is processing, the next block carries the
        // reports, so no flush is requested.
        if (inProcess || processing.load())
            return;
        // On the main thread the flush is requested at once. Elsewhere, a single callback request
        // is made, and mainThreadCallback then asks for the flush.
        if (onMainThread())
        {
            if (hostParams != nullptr && hostParams->request_flush != nullptr)
                hostParams->request_flush(host);
        }
        else if (!flushWanted.exchange(true) && host->request_callback != nullptr)
            host->request_callback(host);
    }

    // Only a program change triggers a rescan, and only when it arrives on the main thread.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A program or a bank changed many values at once: the host reads
        // them again. Only the main thread may ask.
        if (details.programChanged && hostParams != nullptr && hostParams->rescan != nullptr && onMainThread())
            hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    }

    // ------------------------------------------------------------ state

    bool saveState(const clap_ostream_t* stream)
    {
        // Save runs only on the main thread and needs a stream with a write function.
        if (!mainThreadCall("state.save") || stream == nullptr || stream->write == nullptr)
            return false;
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        const auto* bytes = static_cast<const char*>(state.getData());
        std::uint64_t done = 0;
        // The host may accept fewer bytes than offered, so the loop writes until everything is
        // out.
        while (done < state.getSize())
        {
            const std::int64_t wrote = stream->write(stream, bytes + done, state.getSize() - done);
            // A zero or negative count is a failure, which also stops a stream that accepts
            // nothing from looping forever.
            if (wrote <= 0)
                return false;
            done += static_cast<std::uint64_t>(wrote);
        }
        return true;
    }

    bool loadState(const clap_istream_t* stream)
    {
        if (!mainThreadCall("state.load") || stream == nullptr || stream->read == nullptr)
            return false;
        std::vector<char> bytes;
        // Reads in 16 KiB pieces until the stream returns 0.
        char piece[16384];
        for (;;)
        {
            const std::int64_t got = stream->read(stream, piece, sizeof piece);
            if (got < 0)
            {
                log(CLAP_LOG_ERROR, "state.load: the host's stream failed; nothing was changed");
                return false;
            }
            if (got == 0)
                break;
            // Caps the state at 64 << 20 = 67108864 bytes, which also keeps the int casts below in
            // range.
            if (bytes.size() + static_cast<std::uint64_t>(got) > kMaxStateBytes)
            {
                log(CLAP_LOG_ERROR, "state.load: the state is larger than any song's; nothing was changed");
                return false;
            }
            bytes.insert(bytes.end(), piece, piece + got);
        }
        // A damaged state is refused whole, before anything is restored.
        IByteChunk chunk;
        std::vector<Program> programs, trackPrograms;
        // The state is first parsed into throwaway program lists, so an empty or damaged state
        // fails with nothing restored.
        if (bytes.empty() || chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size())) < 0
            || processor->instrument().getPrgsFromState(chunk, programs, trackPrograms, 0) < 0)
        {
            log(CLAP_LOG_ERROR, "state.load: the state is not one of this instrument's, or it is damaged; nothing was changed");
            return false;
        }
        // Applied only after the parse above succeeds.
        processor->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        // The host reads every value again after a load, so the known values are reseeded and a
        // rescan is asked for.
        hostHasEveryValue();
        if (hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
        return true;
    }

    // ------------------------------------------------------------ ports

    static std::uint32_t audioPortCount(bool isInput) { return isInput ? 0 : VelmoraProcessor::kNumOutputBuses; }

    // There are no input ports. Each output is a stereo 64-bit-preferring port, and index 0 is the
    // main one.
    bool audioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info) const
    {
        if (isInput || info == nullptr || index >= static_cast<std::uint32_t>(VelmoraProcessor::kNumOutputBuses))
            return false;
        *info = {};
        info->id = index;
        copyName(info->name, sizeof info->name, processor->getBus(false, static_cast<int>(index))->getName());
        info->flags = CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_PREFERS_64BITS
                    | CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE | (index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0u);
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // No in-place pairing, since there are no inputs.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    }

    // One note port each way at index 0. The input takes CLAP and MIDI events; the output carries
    // the MIDI Thru echo as MIDI only.
    static bool notePortInfo(std::uint32_t index, bool isInput, clap_note_port_info_t* info)
    {
        if (info == nullptr || index != 0)
            return false;
        *info = {};
        info->id = 0;
        info->supported_dialects = isInput ? CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI : CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyName(info->name, sizeof info->name, isInput ? "MIDI In" : "MIDI Thru");
        return true;
    }

    // ------------------------------------------------------------ editor

    // JUCE's messages: the editor's paint and timers, the processor's timer.
    void runMessages()
    {
#if JUCE_LINUX || JUCE_BSD
        // Dispatches at most 64 pending messages per call, so one timer tick or fd wakeup stays
        // bounded. On other platforms nothing runs here.
        for (int i = 0; i < 64 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
#endif
    }

    void registerFds()
    {
#if JUCE_LINUX || JUCE_BSD
        // All three functions must exist, otherwise no fd is handed to the host.
        if (hostFds == nullptr || hostFds->register_fd == nullptr || hostFds->unregister_fd == nullptr)
            return;
        // Only fds the host accepted are remembered, so unregisterFds never releases one it
        // refused.
        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (hostFds->register_fd(host, fd, CLAP_POSIX_FD_READ))
                registeredFds.push_back(fd);
#endif
    }

    void unregisterFds()
    {
        // hostFds is non-null whenever this list is non-empty, because registerFds fills it only
        // after checking that pointer.
        for (const int fd : registeredFds)
            hostFds->unregister_fd(host, fd);
        registeredFds.clear();
    }

    void onFd(int fd, std::uint32_t)
    {
#if JUCE_LINUX || JUCE_BSD
        // Lets JUCE read the ready fd, then runs whatever messages that produced.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
#else
        (void)fd;
#endif
        runMessages();
    }

    bool guiApiSupported(const char* api, bool floating) const
    {
        // Only embedded windows are offered: Win32 on Windows, X11 elsewhere.
        if (api == nullptr || floating)
            return false;
#if defined(_WIN32)
        return std::strcmp(api, CLAP_WINDOW_API_WIN32) == 0;
#else
        return std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
#endif
    }

    bool guiCreate(const char* api, bool floating)
    {
        // Creates at most one editor, on the main thread, for a supported embedded API.
        if (!mainThreadCall("gui.create") || !guiApiSupported(api, floating) || editor != nullptr)
            return false;
        // The editor is owned here and released through destroyGui.
        editor.reset(processor->createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->addComponentListener(this);
        // The fds JUCE's window system opened belong to the host's loop too.
        unregisterFds();
        registerFds();
        return true;
    }

    void destroyGui()
    {
        if (editor == nullptr)
            return;
        // The listener is removed and the processor told before the editor is destroyed.
        editor->removeComponentListener(this);
        processor->editorBeingDeleted(editor.get());
        editor.reset();
    }

    bool guiGetSize(std::uint32_t* width, std::uint32_t* height) const
    {
        if (editor == nullptr || width == nullptr || height == nullptr)
            return false;
        *width = static_cast<std::uint32_t>(editor->getWidth());
        *height = static_cast<std::uint32_t>(editor->getHeight());
        return true;
    }

    // The largest of the editor's six sizes that fits what the host offers
    // (the smallest when none fits).
    static double scaleFor(std::uint32_t width, std::uint32_t height)
    {
        // At scale s the editor needs round(kCanvasWidth * s) by round(kCanvasHeight * s). The
        // last scale in kGuiScales that fits both wins; otherwise the first is kept.
        double best = Velmora::kGuiScales[0];
        for (const double scale : Velmora::kGuiScales)
            if (std::llround(VelmoraEditor::kCanvasWidth * scale) <= static_cast<long long>(width)
                && std::llround(VelmoraEditor::kCanvasHeight * scale) <= static_cast<long long>(height))
                best = scale;
        return best;
    }

    bool guiAdjustSize(std::uint32_t* width, std::uint32_t* height) const
    {
        if (editor == nullptr || width == nullptr || height == nullptr)
            return false;
        // Snaps the host's offer to the canvas size at the scale scaleFor picks.
        const double scale = scaleFor(*width, *height);
        *width = static_cast<std::uint32_t>(std::lround(VelmoraEditor::kCanvasWidth * scale));
        *height = static_cast<std::uint32_t>(std::lround(VelmoraEditor::kCanvasHeight * scale));
        return true;
    }

    bool guiSetSize(std::uint32_t width, std::uint32_t height)
    {
        if (!mainThreadCall("gui.set_size") || editor == nullptr)
            return false;
        // Only this editor type can rescale; any other editor ignores the size but still reports
        // success.
        if (auto* velmoraEditor = dynamic_cast<VelmoraEditor*>(editor.get()))
        {
            // Set while rescaling, so componentMovedOrResized does not echo the host's own size
            // back as a resize request.
            const juce::ScopedValueSetter<bool> hostSizing(sizingForHost, true);
            velmoraEditor->setScale(static_cast<float>(scaleFor(width, height)));
        }
        return true;
    }

    // The editor chose another of its sizes (its menu): the host's window
    // follows.
    void componentMovedOrResized(juce::Component& component, bool, bool wasResized) override
    {
        // Ignores moves, host-driven sizing, other components and hosts that cannot resize.
        if (!wasResized || sizingForHost || &component != editor.get() || hostGui == nullptr
            || hostGui->request_resize == nullptr)
            return;
        hostGui->request_resize(host, static_cast<std::uint32_t>(component.getWidth()),
                                static_cast<std::uint32_t>(component.getHeight()));
    }

    bool guiSetParent(const clap_window_t* window)
    {
        if (!mainThreadCall("gui.set_parent") || editor == nullptr || window == nullptr || window->api == nullptr
            || !guiApiSupported(window->api, false))
            return false;
#if defined(_WIN32)
        void* parent = window->win32;
#else
        // On X11 the window is a numeric id, carried to JUCE as a pointer-sized handle.
        void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
#endif
        // A null parent handle is refused before the editor is shown.
        if (parent == nullptr)
            return false;
        editor->setVisible(true);
        // Embeds the editor in the host's window, then runs JUCE's messages so it can paint
        // without waiting for a timer.
        editor->addToDesktop(0, parent);
        runMessages();
        return true;
    }

    bool guiShow(bool visible)
    {
        if (!mainThreadCall(visible ? "gui.show" : "gui.hide") || editor == nullptr)
            return false;
        // Only visibility changes; the editor is kept until destroy.
        editor->setVisible(visible);
        return true;
    }

    // ------------------------------------------------------------ extensions

    const void* extension(const char* extensionId)
    {
        // Before init there is no processor, so no extension is offered.
        if (extensionId == nullptr || processor == nullptr) // before init
            return nullptr;
        // These tables are static and shared by every instance. The lambdas capture nothing, so
        // they convert to C function pointers and reach their instance through self(p).
        static const clap_plugin_audio_ports_t audioPorts = {
            [](const clap_plugin_t*, bool isInput) { return audioPortCount(isInput); },
            [](const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
                return self(p).audioPortInfo(index, isInput, info);
            }
        };
        static const clap_plugin_note_ports_t notePorts = {
            [](const clap_plugin_t*, bool) { return 1u; },
            [](const clap_plugin_t*, std::uint32_t index, bool isInput, clap_note_port_info_t* info) {
                return notePortInfo(index, isInput, info);
            }
        };
        static const clap_plugin_params_t params = {
            [](const clap_plugin_t* p) { return self(p).paramCount(); },
            [](const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) { return self(p).paramInfo(index, info); },
            [](const clap_plugin_t* p, clap_id id, double* value) { return self(p).paramValue(id, value); },
            [](const clap_plugin_t* p, clap_id id, double value, char* text, std::uint32_t capacity) {
                return self(p).valueToText(id, value, text, capacity);
            },
            [](const clap_plugin_t* p, clap_id id, const char* text, double* value) {
                return self(p).textToValue(id, text, value);
            },
            [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
                self(p).flush(in, out);
            }
        };
        static const clap_plugin_state_t state = {
            [](const clap_plugin_t* p, const clap_ostream_t* stream) { return self(p).saveState(stream); },
            [](const clap_plugin_t* p, const clap_istream_t* stream) { return self(p).loadState(stream); }
        };
        // The instrument reports no latency.
        static const clap_plugin_latency_t latency = { [](const clap_plugin_t*) { return 0u; } };
        static const clap_plugin_render_t render = {
            [](const clap_plugin_t*) { return false; },
            [](const clap_plugin_t* p, clap_plugin_render_mode mode) {
                // Other render modes are refused. Offline mode switches the processor to
                // non-realtime.
                if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)
                    return false;
                self(p).processor->setNonRealtime(mode == CLAP_RENDER_OFFLINE);
                return true;
            }
        };
        // Any timer id runs JUCE's messages, since only one timer is registered.
        static const clap_plugin_timer_support_t timers = {
            [](const clap_plugin_t* p, clap_id) { self(p).runMessages(); }
        };
        static const clap_plugin_posix_fd_support_t fds = {
            [](const clap_plugin_t* p, int fd, std::uint32_t flags) { self(p).onFd(fd, flags); }
        };
        // The entries follow the order of clap_plugin_gui_t's fields.
        static const clap_plugin_gui_t gui = {
            [](const clap_plugin_t* p, const char* api, bool floating) { return self(p).guiApiSupported(api, floating); },
            [](const clap_plugin_t*, const char** api, bool* floating) {
                if (api == nullptr || floating == nullptr)
                    return false;
#if defined(_WIN32)
                *api = CLAP_WINDOW_API_WIN32;
#else
                *api = CLAP_WINDOW_API_X11;
#endif
                *floating = false;
                return true;
            },
            [](const clap_plugin_t* p, const char* api, bool floating) { return self(p).guiCreate(api, floating); },
            [](const clap_plugin_t* p) {
                if (self(p).mainThreadCall("gui.destroy"))
                    self(p).destroyGui();
            },
            // JUCE follows the system's scale itself.
            [](const clap_plugin_t*, double) { return false; },
            [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
                return self(p).guiGetSize(width, height);
            },
            [](const clap_plugin_t*) { return true; },
            [](const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
                // The editor can be resized both ways while keeping a 2:1 width-to-height ratio.
                if (hints == nullptr)
                    return false;
                *hints = { true, true, true, 2, 1 };
                return true;
            },
            [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
                return self(p).guiAdjustSize(width, height);
            },
            [](const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
                return self(p).guiSetSize(width, height);
            },
            [](const clap_plugin_t* p, const clap_window_t* window) { return self(p).guiSetParent(window); },
            [](const clap_plugin_t*, const clap_window_t*) { return false; },
            [](const clap_plugin_t*, const char*) {},
            [](const clap_plugin_t* p) { return self(p).guiShow(true); },
            [](const clap_plugin_t* p) { return self(p).guiShow(false); }
        };

        if (std::strcmp(extensionId, CLAP_EXT_AUDIO_PORTS) == 0)
            return &audioPorts;
        if (std::strcmp(extensionId, CLAP_EXT_NOTE_PORTS) == 0)
            return &notePorts;
        if (std::strcmp(extensionId, CLAP_EXT_PARAMS) == 0)
            return &params;
        if (std::strcmp(extensionId, CLAP_EXT_STATE) == 0)
            return &state;
        if (std::strcmp(extensionId, CLAP_EXT_LATENCY) == 0)
            return &latency;
        if (std::strcmp(extensionId, CLAP_EXT_RENDER) == 0)
            return &render;
        if (std::strcmp(extensionId, CLAP_EXT_GUI) == 0)
            return &gui;
        if (std::strcmp(extensionId, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &timers;
#if JUCE_LINUX || JUCE_BSD
        // The fd extension is offered only on Linux and BSD, where JUCE's event loop exposes its
        // fds.
        if (std::strcmp(extensionId, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
            return &fds;
#else
        (void)fds;
#endif
        return nullptr;
    }

    // ------------------------------------------------------------ members

    clap_plugin_t plugin {};
    // The host pointer is fixed for the object's life and passed back on every host call.
    const clap_host_t* const host;
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_log_t* hostLog = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;
    // Initialised at construction and set again in init; used when the host has no thread check.
    std::thread::id mainThread = std::this_thread::get_id();
    // Stays CLAP_INVALID_ID unless the host's timer registration sets it.
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> registeredFds;

    // Declared before processor, so JUCE stays initialised until the processor is gone.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<VelmoraProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // True only while guiSetSize is rescaling the editor.
    bool sizingForHost = false;
    std::vector<juce::AudioProcessorParameter*> parameters;
    ClapPlayHead playHead;

    // Changed only on the main thread by activate and deactivate.
    bool active = false;
    std::atomic<bool> processing { false };
    // Set while a block or a flush is being made: it carries the reports.
    static thread_local bool inProcess;
    // Replaced by the host's rate in activate; used only after that.
    double sampleRate = 44100.0;
    // Set by activate. process refuses any block longer than this.
    std::uint32_t maxBlock = 0;
    // kNumOutputs runs of maxBlock samples each, one per channel, in the sample size the block
    // uses.
    std::vector<double> spareChannels;
    std::vector<float> spareFloats;
    juce::MidiBuffer midiIn;
    std::vector<OutputEvent> outputEvents;

    // The value the host last heard of each parameter, so that nothing it
    // set itself is sent back.
    std::vector<std::atomic<double>> hostKnown;
    // One bit per parameter for values the instrument changed but has not yet reported; for
    // example, 100 parameters need 2 words.
    std::array<std::atomic<std::uint64_t>, (Velmora::kNumParams + 63) / 64> reported {};
    struct Gesture
    {
        clap_id id;
        bool end;
    };
    // The editor's gestures (main thread) for the block or flush that
    // reports them, in order.
    std::array<Gesture, 1024> gestures {};
    // The main thread advances write, and the block or flush advances read. Both counters only
    // grow and may wrap.
    std::atomic<std::uint32_t> gestureWrite { 0 }, gestureRead { 0 };
    // Set off the main thread when a flush is needed; mainThreadCallback clears it and forwards
    // the request.
    std::atomic<bool> flushWanted { false };
};

// One flag per thread, shared by every instance that runs on that thread.
thread_local bool ClapPlugin::inProcess = false;
} // namespace

const clap_plugin_descriptor_t& descriptor()
{
    // A function-local static, so it lives for the whole program and every instance points at the
    // same descriptor.
    static const clap_plugin_descriptor_t velmora = {
        CLAP_VERSION,
        kPluginId,
        "Velmora",
        "Quenvale",
        "https://quenvale.example.com",
        "",
        "",
        JucePlugin_VersionString,
        "Six-track, six-voice analog polysynth with a sequencer and an arpeggiator",
        kFeatures,
    };
    return velmora;
}

const clap_plugin_t* createPlugin(const clap_host_t* host)
{
    // A null host or an incompatible CLAP version gets no instance.
    if (host == nullptr || !clap_version_is_compatible(host->clap_version))
        return nullptr;
    // The host owns the returned struct from now on; its destroy call deletes the object.
    return (new ClapPlugin(host))->clapPlugin();
}
} // namespace velmora_clap
