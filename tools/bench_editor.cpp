// The editor's costs, in-process with the adapter (run by hand, under a
// display or Xvfb): opening it at 100%, a full repaint at 800%, and the
// idle calls of an open editor while nothing changes.
//
//   xvfb-run -a build/velmora_bench_editor

#include "editor/velmora_editor.h"
#include "plugin/velmora_processor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// JUCE runs from main(); no benchmark starts it.
void juce()
{
}

// Building the editor and drawing it once, at the default 100% size.
void BM_OpenEditorAt100(benchmark::State& state)
{
    juce();
    VelmoraProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        juce::Image shot = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize(shot.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_OpenEditorAt100)->Unit(benchmark::kMillisecond);

// Drawing every control at 800% (4096 x 2048 pixels).
void BM_FullRepaintAt800(benchmark::State& state)
{
    juce();
    VelmoraProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::unique_ptr<VelmoraEditor> editor(dynamic_cast<VelmoraEditor*>(processor.createEditor()));
    editor->setScale(2.0f);
    // Into one window-sized image, as a window's backing store is reused.
    juce::Image window(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), false);
    for (auto _ : state)
    {
        juce::Graphics g(window);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(window.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_FullRepaintAt800)->Unit(benchmark::kMillisecond);

// One second of an open editor's idle calls (50 of them) with nothing
// changing: the time per iteration over 1 s is the share of one core.
void BM_IdleSecondAt100(benchmark::State& state)
{
    juce();
    VelmoraProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    for (int i = 0; i < 10; ++i)
        processor.instrument().OnIdle();
    for (auto _ : state)
        for (int i = 0; i < 50; ++i)
            processor.instrument().OnIdle();
}
BENCHMARK(BM_IdleSecondAt100)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // JUCE's GUI lives for the run and ends before the process does.
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
