// A VST 3 host asks the edit controller which parameter carries a MIDI
// controller of an event bus channel. Made the way a host makes it: from the
// module's factory, component and controller connected.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <gtest/gtest.h>

#include "tests/hosted_plugins.h"

#include <cstring>
#include <memory>
#include <set>

using namespace Steinberg;

namespace
{
// Asks an object for an interface and returns it, or null when the object is null or the query
// does not return kResultOk; a returned interface holds a reference of its own that the caller
// releases.
template <typename Interface>
Interface* queried(FUnknown* object)
{
    void* obj = nullptr;
    return object != nullptr && object->queryInterface(Interface::iid, &obj) == kResultOk ? static_cast<Interface*>(obj)
                                                                                          : nullptr;
}

// Builds the plug-in the way a host does: module entered, audio component and its edit controller
// made from the factory, each initialized, the two connected, and the controller asked for
// IMidiMapping.
class Vst3MidiMapping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Vst3Module>(juce::File(VELMORA_VST3_MODULE));
        ASSERT_TRUE(module->isOpen()) << VELMORA_VST3_MODULE;
        auto getFactory = module->function<IPluginFactory* (*)()>("GetPluginFactory");
        ASSERT_NE(getFactory, nullptr);
        // The module is entered before its factory is asked for anything, and left only when
        // TearDown resets it.
        ASSERT_TRUE(module->enter());
        factory = getFactory();
        ASSERT_NE(factory, nullptr);

        // Stops at the first class in the audio effect category that yields a component; classes
        // of other categories are skipped.
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component));
        }
        ASSERT_NE(component, nullptr);
        // Initialized with no host context.
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        TUID controllerCid;
        // The controller is made from the class id the component names, not found by category.
        ASSERT_EQ(component->getControllerClassId(controllerCid), kResultTrue);
        factory->createInstance(controllerCid, Vst::IEditController::iid, reinterpret_cast<void**>(&controller));
        ASSERT_NE(controller, nullptr);
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);

        componentPoint = queried<Vst::IConnectionPoint>(component);
        controllerPoint = queried<Vst::IConnectionPoint>(controller);
        ASSERT_TRUE(componentPoint != nullptr && controllerPoint != nullptr);
        // Connected both ways, as a host connects them, so messages can pass in either direction
        // before any mapping is asked for.
        controllerPoint->connect(componentPoint);
        componentPoint->connect(controllerPoint);
        mapping = queried<Vst::IMidiMapping>(controller);
        ASSERT_NE(mapping, nullptr);
    }

    // Undoes SetUp in reverse: the mapping and connection points are released, then the controller
    // and component are terminated and released, and the module is closed last, after every object
    // made from it is gone.
    void TearDown() override
    {
        if (mapping != nullptr)
            mapping->release();
        if (controllerPoint != nullptr && componentPoint != nullptr)
        {
            controllerPoint->disconnect(componentPoint);
            componentPoint->disconnect(controllerPoint);
        }
        // Each connection point came from queried, so each holds a reference of its own to
        // release.
        for (FUnknown* point : { static_cast<FUnknown*>(controllerPoint), static_cast<FUnknown*>(componentPoint) })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        module.reset(); // left and closed
    }

    std::unique_ptr<Vst3Module> module;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IMidiMapping* mapping = nullptr;
};
} // namespace

// One event bus of 16 channels, and controllers 0 to 129 (aftertouch and
// pitch bend are the last two): those map, so the instrument receives them;
// anything else does not exist and maps to nothing.
TEST_F(Vst3MidiMapping, MapsOnlyTheBusChannelsAndControllersThatExist)
{
    // Cases at both ends of each range: bus 0 only, channels 0 to 15, controllers up to pitch
    // bend, then one past each end, negatives and poly pressure.
    const struct
    {
        int32 bus;
        int16 channel;
        Vst::CtrlNumber controller;
        bool mapped;
    } cases[] = {
        { 0, 0, 0, true },
        { 0, 0, Vst::kCtrlModWheel, true },
        { 0, 9, 64, true },
        { 0, 15, 127, true },
        { 0, 0, Vst::kAfterTouch, true },
        { 0, 15, Vst::kPitchBend, true },
        { 0, 15, Vst::kCountCtrlNumber, false },
        { 0, 0, Vst::kCtrlPolyPressure, false },
        { 0, 0, 0x7FFF, false },
        { 0, 0, -1, false },
        { 0, 16, 0, false },
        { 0, 127, Vst::kCtrlModWheel, false },
        { 0, -1, 0, false },
        { 1, 0, Vst::kCtrlModWheel, false },
        { -1, 0, Vst::kCtrlModWheel, false },
    };
    std::set<Vst::ParamID> ids;
    int mapped = 0;
    for (const auto& c : cases)
    {
        // The id is read only when the call returns kResultTrue.
        Vst::ParamID id = 0xFFFFFFFF;
        const tresult result = mapping->getMidiControllerAssignment(c.bus, c.channel, c.controller, id);
        EXPECT_EQ(result, c.mapped ? kResultTrue : kResultFalse)
            << "bus " << c.bus << ", channel " << c.channel << ", controller " << c.controller;
        // Counted only when both expected and returned, so a case already reported as failing does
        // not also throw off the id count.
        if (c.mapped && result == kResultTrue)
        {
            ++mapped;
            ids.insert(id);
        }
    }
    // With six mapped cases the set must hold six ids; any two cases sharing a parameter shrink
    // it.
    EXPECT_EQ(static_cast<int>(ids.size()), mapped) << "each controller of each channel has a parameter of its own";

    // Every interface of the controller a host holds leads to the same answers.
    auto* viaConnection = queried<Vst::IMidiMapping>(controllerPoint);
    ASSERT_NE(viaConnection, nullptr);
    EXPECT_EQ(viaConnection, mapping);
    viaConnection->release();
}
