#include "plugin/velmora_processor.h"

#include "editor/velmora_editor.h"
#include "plugin/velmora_parameter.h"

#include <algorithm>

juce::AudioProcessor::BusesProperties VelmoraProcessor::makeBuses()
{
    auto buses = BusesProperties();
    buses = buses.withOutput("Sum", juce::AudioChannelSet::stereo(), true);
    for (int t = 1; t <= Velmora::kNumTracks; ++t)
        buses = buses.withOutput("Track " + juce::String(t), juce::AudioChannelSet::stereo(), true);
    return buses;
}

namespace
{
// Room for the MIDI a block may echo, so that the audio thread never grows it.
constexpr int kMidiOutBytes = 64 * 1024;
// How often reports that had to wait are sent when no block comes.
constexpr int kReportIntervalMs = 50;
} // namespace

VelmoraProcessor::VelmoraProcessor()
    : juce::AudioProcessor(makeBuses()), synth(std::make_unique<Velmora>()),
      deferredValues(Velmora::kNumParams),
      valueBeforeProgram(Velmora::kNumParams),
      valueOfProgram(Velmora::kNumParams)
{
    addParameterGroups();
    synth->SetHostDelegate(this);
    // Silent outputs (most tracks, most of the time) are cleared in the
    // host's buffers here instead of being written and converted.
    synth->setSkipSilentOutputs(true);
    startTimer(kReportIntervalMs);
    reportAllToLv2Host();
}

void VelmoraProcessor::addParameterGroups()
{
    // Hosts show the groups as a tree (VST 3 units). A group holds a run of
    // consecutive parameters, so every index, and with it every saved song,
    // stays what it was.
    int next = 0;
    auto group = [&](const juce::String& id, const juce::String& name, int end) {
        auto node = std::make_unique<juce::AudioProcessorParameterGroup>(id, name, "|");
        for (; next < end; ++next)
            node->addChild(makeVelmoraParameter(*synth, next, this));
        return node;
    };
    addParameterGroup(group("global", "Global", Velmora::kTrackPrg));

    static const char* const slotNames[] = { "Track Programs", "Sequence A Programs", "Sequence B Programs",
                                             "Stack A Programs", "Stack B Programs" };
    auto programs = std::make_unique<juce::AudioProcessorParameterGroup>("programs", "Programs", "|");
    for (int slot = 0; slot < 5; ++slot)
        programs->addChild(group("programs" + juce::String(slot), slotNames[slot],
                                 Velmora::kTrackPrg + Velmora::kNumTracks * (slot + 1)));
    addParameterGroup(std::move(programs));
    addParameterGroup(group("clock", "Clock", Velmora::kTrackSettings));

    auto settings = std::make_unique<juce::AudioProcessorParameterGroup>("tracks", "Track Settings", "|");
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        settings->addChild(group("track" + juce::String(t + 1), "Track " + juce::String(t + 1),
                                 Velmora::trackParam(t + 1, 0)));
    addParameterGroup(std::move(settings));

    // Each track's sound in the sections of the panel.
    struct Section
    {
        const char* id;
        const char* name;
        int end;
    };
    static const Section sections[] = { { "osc", "Oscillators", Voice::kLfoFrequency },
                                        { "lfo", "LFO", Voice::kNoiseMix },
                                        { "vcf", "Filter", Voice::kAmpEnvAttack },
                                        { "vca", "Amplifier", Voice::kNumParams } };
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        const juce::String track(t + 1);
        auto sound = std::make_unique<juce::AudioProcessorParameterGroup>("sound" + track, "Track " + track + " Sound", "|");
        for (const Section& section : sections)
            sound->addChild(group(section.id + track, section.name, Velmora::voiceParam(t, section.end)));
        addParameterGroup(std::move(sound));
    }
    jassert(next == Velmora::kNumParams);
}

VelmoraProcessor::~VelmoraProcessor()
{
    stopTimer();
    synth->SetHostDelegate(nullptr);
}

namespace
{
// Set while this thread renders a block: reports made then (a learned
// controller moving a parameter) reach the host with the block's output.
thread_local bool rendering = false;

// Flags an index in words of 64 bits, from any thread, for takeFlagged.
template <typename Words>
void flag(Words& words, int index)
{
    words[static_cast<size_t>(index / 64)].fetch_or(std::uint64_t { 1 } << (index % 64));
}

// Takes every index flagged in the words and clears the flags.
template <typename Words, typename Take>
void takeFlagged(Words& words, Take&& take)
{
    for (size_t word = 0; word < words.size(); ++word)
    {
        // Read before exchanging: nothing is flagged in most blocks.
        if (words[word].load(std::memory_order_relaxed) == 0)
            continue;
        std::uint64_t bits = words[word].exchange(0);
        while (bits != 0)
        {
            const int bit = __builtin_ctzll(bits);
            bits &= bits - 1;
            take(static_cast<int>(word * 64) + bit);
        }
    }
}
} // namespace

void VelmoraProcessor::InformHostOfParamChange(int index, double)
{
    if (index < 0 || index >= getParameters().size())
        return;
    // JUCE's wrappers drop reports made while the host sets a parameter (a
    // program selection changes 37 others); its VST 3 wrapper also passes on
    // reports from outside a block only when made on the message thread.
    // Those wait for the next block (VST 3: the next timer tick).
    const bool now = !isHostSettingParameter()
                  && (rendering || wrapperType != wrapperType_VST3
                      || juce::MessageManager::existsAndIsCurrentThread());
    if (now)
        reportToHost(index);
    // A VST 3 report made in a block travels with the block's output
    // changes, which some hosts never show (JUCE's own hosting among them):
    // the timer sends it once more as an edit from the message thread.
    const bool again = now && rendering && wrapperType == wrapperType_VST3;
    if (!now || again)
        flag(pendingReports, index);
}

void VelmoraProcessor::reportToHost(int index)
{
    getParameters()[index]->sendValueChangedMessageToListeners(
        static_cast<float>(synth->GetParam(index)->GetNormalized()));
}

void VelmoraProcessor::sendPendingReports()
{
    takeFlagged(pendingReports, [this](int index) { reportToHost(index); });
}

void VelmoraProcessor::reportAllToLv2Host()
{
    // JUCE's LV2 wrapper sends a host only the values that change and answers
    // no patch:Get, so the host's view (Ardour shows 0 at first) follows only
    // if every value is sent at the start and after each restore. Twice:
    // Ardour runs one block alone to read the latency and drops its output.
    if (wrapperType == wrapperType_LV2)
        fullReportBlocks.store(2);
}

void VelmoraProcessor::queueFullReport()
{
    if (fullReportBlocks.load() <= 0)
        return;
    fullReportBlocks.fetch_sub(1);
    for (int index = 0; index < synth->NParams(); ++index)
        flag(pendingReports, index);
}

bool VelmoraProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    for (const auto& set : layout.inputBuses)
        if (!set.isDisabled())
            return false;

    if (layout.outputBuses.isEmpty() || layout.outputBuses.size() > kNumOutputBuses)
        return false;
    if (layout.outputBuses.getReference(0) != juce::AudioChannelSet::stereo())
        return false;
    for (const auto& set : layout.outputBuses)
        if (!set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    return true;
}

void VelmoraProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    scratchFrames = std::max(maximumExpectedSamplesPerBlock, 1);
    scratch.assign(static_cast<size_t>(scratchFrames) * Velmora::kNumOutputs, 0.0);
    for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        scratchChannels[static_cast<size_t>(ch)] = scratch.data() + static_cast<size_t>(ch) * static_cast<size_t>(scratchFrames);
    midiOut.ensureSize(kMidiOutBytes);
    midiOut.clear();
    mapHostChannels();

    synth->SetSampleRate(sampleRate);
    synth->SetBlockSize(scratchFrames);
    synth->OnReset();
    active.store(true);
}

void VelmoraProcessor::mapHostChannels()
{
    hostChannel.fill(-1);
    for (int bus = 0; bus < getBusCount(false); ++bus)
    {
        const auto* busInfo = getBus(false, bus);
        if (busInfo == nullptr || !busInfo->isEnabled())
            continue;
        for (int c = 0; c < busInfo->getNumberOfChannels() && c < 2 && 2 * bus + c < Velmora::kNumOutputs; ++c)
            hostChannel[static_cast<size_t>(2 * bus + c)] = getChannelIndexInProcessBlockBuffer(false, bus, c);
    }
}

void VelmoraProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    render(buffer, midi);
}

void VelmoraProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    render(buffer, midi);
}

ITimeInfo VelmoraProcessor::readTransport()
{
    ITimeInfo info;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm())
                info.mTempo = *bpm;
            if (const auto samples = position->getTimeInSamples())
                info.mSamplePos = static_cast<double>(*samples);
            if (const auto ppq = position->getPpqPosition())
                info.mPPQPos = *ppq;
            if (const auto bar = position->getPpqPositionOfLastBarStart())
                info.mLastBar = *bar;
            if (const auto signature = position->getTimeSignature())
            {
                info.mNumerator = signature->numerator;
                info.mDenominator = signature->denominator;
            }
            if (const auto loop = position->getLoopPoints())
            {
                info.mCycleStart = loop->ppqStart;
                info.mCycleEnd = loop->ppqEnd;
            }
            info.mTransportIsRunning = position->getIsPlaying();
            info.mTransportLoopEnabled = position->getIsLooping();
        }
    }
    return info;
}

void VelmoraProcessor::passMidiIn(const juce::MidiBuffer& midi, int from, int to)
{
    for (const auto metadata : midi)
    {
        const int position = metadata.samplePosition;
        if (position < from || position >= to)
            continue;

        const auto* data = metadata.data;
        if (metadata.numBytes <= 0)
            continue;

        if (data[0] == 0xF0)
        {
            ISysEx sysex;
            sysex.mOffset = position - from;
            sysex.mData = data;
            sysex.mSize = metadata.numBytes;
            synth->ProcessSysEx(sysex);
            continue;
        }

        IMidiMsg msg;
        msg.mOffset = position - from;
        msg.mStatus = data[0];
        msg.mData1 = metadata.numBytes > 1 ? data[1] : 0;
        msg.mData2 = metadata.numBytes > 2 ? data[2] : 0;
        synth->ProcessMidiMsg(msg);
    }
}

void VelmoraProcessor::passMidiOut(juce::MidiBuffer& out, int blockStart)
{
    for (int i = 0; i < synth->NMidiOut(); ++i)
    {
        const auto& msg = synth->GetMidiOut(i);
        const juce::uint8 bytes[3] = { msg.mStatus, msg.mData1, msg.mData2 };
        const int size = juce::MidiMessage::getMessageLengthFromFirstByte(msg.mStatus);
        out.addEvent(bytes, size, blockStart + msg.mOffset);
    }
    synth->ClearMidiOut();
}

template <typename Sample>
void VelmoraProcessor::render(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const struct Rendering
    {
        Rendering() { rendering = true; }
        ~Rendering() { rendering = false; }
    } scope;
    applyDeferredHostChanges();
    if (wrapperType != wrapperType_VST3)
    {
        queueFullReport();
        sendPendingReports();
    }
    // The host has applied this block's parameter changes by now.
    if (programGuard.load())
    {
        const int left = guardBlocksLeft.load();
        if (left == 0 || (left > 0 && guardBlocksLeft.fetch_sub(1) == 1))
            programGuard.store(false);
    }
    const ITimeInfo transport = readTransport();

    const int numFrames = buffer.getNumSamples();
    midiOut.clear();
    if (scratchFrames == 0)
    {
        // Processing before prepareToPlay: nothing is set up to render with.
        buffer.clear();
        midi.clear();
        return;
    }

    // A host may hand over more frames than it announced: render in slices.
    for (int from = 0; from < numFrames; from += scratchFrames)
    {
        const int frames = std::min(scratchFrames, numFrames - from);
        const int to = from + frames;
        // Each slice is a block of its own, that far into the host's.
        ITimeInfo slice = transport;
        if (from > 0)
        {
            if (slice.mSamplePos >= 0.0)
                slice.mSamplePos += from;
            if (slice.mPPQPos >= 0.0 && getSampleRate() > 0.0)
                slice.mPPQPos += from / getSampleRate() * slice.mTempo / 60.0;
        }
        synth->SetTimeInfo(slice);
        passMidiIn(midi, from, to);
        synth->ProcessBlock(nullptr, scratchChannels.data(), frames);
        passMidiOut(midiOut, from);

        bool allSilent = true;
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            allSilent = allSilent && synth->isOutputSilent(ch);
        // Every channel of the buffer is one of our outputs. A buffer that
        // JUCE knows is clear stays untouched: a wrapper that keeps its
        // buffer from block to block (LV2) then costs an idle instance no
        // writing at all. clear() sets that flag; writing resets it.
        if (allSilent && frames == numFrames)
        {
            buffer.clear();
            continue;
        }
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        {
            const int index = hostChannel[static_cast<size_t>(ch)];
            if (index < 0 || index >= buffer.getNumChannels())
                continue;
            if (synth->isOutputSilent(ch))
            {
                buffer.clear(index, from, frames);
                continue;
            }
            Sample* dest = buffer.getWritePointer(index, from);
            const double* source = scratchChannels[static_cast<size_t>(ch)];
            for (int n = 0; n < frames; ++n)
                dest[n] = static_cast<Sample>(source[n]);
        }
    }

    // Copied rather than swapped, so the room made for the echo stays ours;
    // the host's buffer held the block's input, which the echo repeats.
    midi.clear();
    midi.addEvents(midiOut, 0, -1, 0);
}

void VelmoraProcessor::InformHostOfPresetChange()
{
    // JUCE's wrappers pass a program change on from the message thread only
    // (and the audio thread must not post messages): others wait for the timer.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    else
        presetChangePending.store(true);
}

void VelmoraProcessor::timerCallback()
{
    sendPendingReports();
    if (presetChangePending.exchange(false))
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    // The host knows the program's values now: what it queued from before
    // reaches us within the next two blocks.
    int waiting = kGuardUntilReported;
    if (programGuard.load())
        guardBlocksLeft.compare_exchange_strong(waiting, kGuardBlocks);
}

void VelmoraProcessor::setCurrentProgram(int index)
{
    // The current one too: choosing it again (an LV2 host's preset) goes
    // back to it as stored.
    if (index < 0 || index >= synth->NPresets())
        return;
    // A VST 3 host may have queued parameter values for the processor before
    // it selected the program (Ardour does as it creates the plug-in, and
    // delivers them with the first block), while the program's values reach
    // it only later (from JUCE's message thread). Those older values must not
    // undo part of the program: until the host has heard of the program and
    // run two more blocks, a value equal to what a parameter held before the
    // program, for a parameter the program changed, is dropped.
    programGuard.store(false);
    const int n = synth->NParams();
    for (int i = 0; i < n; ++i)
        valueBeforeProgram[static_cast<size_t>(i)].store(static_cast<float>(synth->GetParam(i)->GetNormalized()));
    // The instrument reports what the restore changed.
    synth->RestorePreset(index);
    reportAllToLv2Host();
    for (int i = 0; i < n; ++i)
        valueOfProgram[static_cast<size_t>(i)].store(static_cast<float>(synth->GetParam(i)->GetNormalized()));
    if (rendering)
        return; // on the audio thread the host's queue is behind us already
    bool reportsWait = false;
    for (const auto& word : pendingReports)
        reportsWait = reportsWait || word.load() != 0;
    guardBlocksLeft.store(reportsWait ? kGuardUntilReported : kGuardBlocks);
    programGuard.store(true);
}

bool VelmoraProcessor::dropStaleHostValue(int index, float value)
{
    if (!programGuard.load() || index < 0 || index >= synth->NParams())
        return false;
    const float before = valueBeforeProgram[static_cast<size_t>(index)].load();
    const float program = valueOfProgram[static_cast<size_t>(index)].load();
    if (value != before || before == program
        || static_cast<float>(synth->GetParam(index)->GetNormalized()) != program)
        return false;
    // Reported later (next block, VST 3: next timer tick): JUCE's wrappers
    // drop a report made while the host sets the parameter.
    flag(pendingReports, index);
    return true;
}

bool VelmoraProcessor::deferHostChange(int index, float value)
{
    // A host that is not processing sends nothing with blocks: its change
    // applies now.
    if (wrapperType != wrapperType_VST3 || !active.load() || rendering || index < 0 || index >= synth->NParams())
        return false;
    deferredValues[static_cast<size_t>(index)].store(value);
    flag(deferredChanges, index);
    return true;
}

void VelmoraProcessor::applyDeferredHostChanges()
{
    takeFlagged(deferredChanges, [this](int index) {
        const float value = deferredValues[static_cast<size_t>(index)].load();
        if (static_cast<float>(synth->GetParam(index)->GetNormalized()) != value)
            applyHostValue(*synth, index, value);
    });
}

const juce::String VelmoraProcessor::getProgramName(int index)
{
    return juce::String::fromUTF8(synth->GetPresetName(index).c_str());
}

void VelmoraProcessor::changeProgramName(int index, const juce::String& name)
{
    synth->SetPresetName(index, name.toStdString());
}

void VelmoraProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    IByteChunk chunk;
    synth->SerializeState(chunk);
    destination.replaceAll(chunk.GetData(), static_cast<size_t>(chunk.Size()));
}

void VelmoraProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    IByteChunk chunk;
    if (chunk.PutBytes(data, sizeInBytes) < 0)
        return;
    programGuard.store(false); // the song's values win over any program
    synth->restoreHostState(chunk);
    reportAllToLv2Host();
}

juce::AudioProcessorEditor* VelmoraProcessor::createEditor()
{
    return new VelmoraEditor(*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraProcessor();
}
