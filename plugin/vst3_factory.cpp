// The VST 3 module's entry point. Hosts store the component's class identifier
// in their songs, so it must be ours and never change; JUCE's wrapper would
// publish its own. The build renames JUCE's GetPluginFactory, and this factory
// forwards every call to JUCE's while presenting the component class with our
// identifier and class information. The edit controller it hands out is
// JUCE's behind a guard of its MIDI mapping.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iupdatehandler.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

#undef GetPluginFactory

using namespace Steinberg;

namespace
{
// Vendor and class details that getFactoryInfo and componentInfo report to hosts in place of the
// values JUCE's factory would give.
constexpr const char8* kVendor = "Quenvale";
constexpr const char8* kVendorUrl = "https://quenvale.example.com";
constexpr const char8* kVendorEmail = "support@quenvale.example.com";
constexpr const char8* kClassName = "Velmora";
constexpr const char8* kSubCategories = "Instrument|Synth";
constexpr const char8* kVersion = "1.0.4";
constexpr const char8* kSdkVersion = "VST 3.7.3";
constexpr int32 kClassFlags = 2; // simple mode supported

// The component's class identifier that hosts store in their songs; createInstance accepts it in
// place of the one JUCE's component carries.
const TUID kComponentCid = INLINE_UID(0xF2AEE70D, 0x00DE4F4E, 'QnVl', 'vlmr');

// Compares the full 16 bytes of two class identifiers; a null pointer on either side never
// matches.
bool sameUid(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, sizeof(TUID)) == 0;
}

// The class information hosts see for the component. kManyInstances lets a host create any number
// of instances from one factory.
PClassInfo2 componentInfo()
{
    return PClassInfo2(kComponentCid, PClassInfo::kManyInstances, kVstAudioEffectClass, kClassName,
                       kClassFlags, kSubCategories, kVendor, kVersion, kSdkVersion);
}

// JUCE's edit controller maps every (bus, channel, controller) it is asked
// about to a parameter, reading its 16 x 130 table without a bounds check.
// This controller answers "not mapped" for what does not exist (the module
// has one event bus of 16 channels; controllers stop below kCountCtrlNumber)
// and forwards everything else to JUCE's. It implements each interface JUCE's
// controller offers, so every pointer a host gets leads back to the guard;
// JUCE's own class identifiers (its component asks for them) go to JUCE's.
class MidiMappingGuard final : public Vst::IEditController,
                         public Vst::IEditController2,
                         public Vst::IConnectionPoint,
                         public Vst::IMidiMapping,
                         public Vst::IUnitInfo,
                         public Vst::ChannelContext::IInfoListener,
                         public IDependent
{
public:
    // MIDI channels 0 to 15 of the single event bus are the only ones forwarded to JUCE's mapping.
    static constexpr int16 kMidiChannels = 16;

    // Takes over the reference the caller holds on JUCE's controller.
    explicit MidiMappingGuard(Vst::IEditController* juceController) : controller(juceController)
    {
        // Each query that succeeds holds a reference of its own, and the destructor releases it.
        // An interface JUCE's controller lacks stays null, and queryInterface then does not offer
        // it.
        query(controller2);
        query(connection);
        query(mapping);
        query(units);
        query(infoListener);
        query(dependent);
    }

    // Interfaces the guard implements are handed out as the guard itself, so later calls pass
    // through it. Any other identifier, such as JUCE's own controller classes, goes straight to
    // JUCE's controller, and the host then holds JUCE's object directly.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        // FUnknown and IPluginBase resolve through the IEditController base, so these three
        // identifiers yield the same pointer.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual(iid, Vst::IEditController::iid))
            *obj = static_cast<Vst::IEditController*>(this);
        else if (controller2 != nullptr && FUnknownPrivate::iidEqual(iid, Vst::IEditController2::iid))
            *obj = static_cast<Vst::IEditController2*>(this);
        else if (connection != nullptr && FUnknownPrivate::iidEqual(iid, Vst::IConnectionPoint::iid))
            *obj = static_cast<Vst::IConnectionPoint*>(this);
        else if (mapping != nullptr && FUnknownPrivate::iidEqual(iid, Vst::IMidiMapping::iid))
            *obj = static_cast<Vst::IMidiMapping*>(this);
        else if (units != nullptr && FUnknownPrivate::iidEqual(iid, Vst::IUnitInfo::iid))
            *obj = static_cast<Vst::IUnitInfo*>(this);
        else if (infoListener != nullptr && FUnknownPrivate::iidEqual(iid, Vst::ChannelContext::IInfoListener::iid))
            *obj = static_cast<Vst::ChannelContext::IInfoListener*>(this);
        else if (dependent != nullptr && FUnknownPrivate::iidEqual(iid, IDependent::iid))
            *obj = static_cast<IDependent*>(this);
        else
            return controller->queryInterface(iid, obj);
        // A successful query hands the caller a reference of its own, as COM-style counting
        // requires; the forwarding branch leaves counting to JUCE's controller.
        addRef();
        return kResultOk;
    }

    // Atomic, because hosts may add and drop references from more than one thread.
    uint32 PLUGIN_API addRef() override { return ++refCount; }

    // The destructor is private, so the last release is the only way the guard is destroyed.
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refCount;
        if (left == 0)
            delete this;
        return left;
    }

    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16 channel, Vst::CtrlNumber number,
                                                   Vst::ParamID& id) override
    {
        // Example: (bus 0, channel 15, controller 7) goes on to JUCE's table. (bus 0, channel 16,
        // controller 7) and (bus 1, channel 0, controller 7) get kResultFalse, meaning not mapped,
        // before JUCE's table is read. Negative values and controllers at or above
        // kCountCtrlNumber are refused the same way.
        if (busIndex != 0 || channel < 0 || channel >= kMidiChannels || number < 0
            || number >= Vst::kCountCtrlNumber)
            return kResultFalse;
        // Only reached through a pointer that queryInterface handed out after finding mapping
        // non-null.
        return mapping->getMidiControllerAssignment(busIndex, channel, number, id);
    }

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown* context) override { return controller->initialize(context); }
    // The remaining methods forward unchanged. Each one calls the interface pointer that
    // queryInterface checked before offering that interface.
    tresult PLUGIN_API terminate() override { return controller->terminate(); }

    // IEditController
    tresult PLUGIN_API setComponentState(IBStream* state) override { return controller->setComponentState(state); }
    tresult PLUGIN_API setState(IBStream* state) override { return controller->setState(state); }
    tresult PLUGIN_API getState(IBStream* state) override { return controller->getState(state); }
    int32 PLUGIN_API getParameterCount() override { return controller->getParameterCount(); }
    tresult PLUGIN_API getParameterInfo(int32 index, Vst::ParameterInfo& info) override
    {
        return controller->getParameterInfo(index, info);
    }
    tresult PLUGIN_API getParamStringByValue(Vst::ParamID id, Vst::ParamValue value, Vst::String128 text) override
    {
        return controller->getParamStringByValue(id, value, text);
    }
    tresult PLUGIN_API getParamValueByString(Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value) override
    {
        return controller->getParamValueByString(id, text, value);
    }
    Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue value) override
    {
        return controller->normalizedParamToPlain(id, value);
    }
    Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID id, Vst::ParamValue value) override
    {
        return controller->plainParamToNormalized(id, value);
    }
    Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID id) override { return controller->getParamNormalized(id); }
    tresult PLUGIN_API setParamNormalized(Vst::ParamID id, Vst::ParamValue value) override
    {
        return controller->setParamNormalized(id, value);
    }
    tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler* handler) override
    {
        return controller->setComponentHandler(handler);
    }
    IPlugView* PLUGIN_API createView(FIDString name) override { return controller->createView(name); }

    // IEditController2
    tresult PLUGIN_API setKnobMode(Vst::KnobMode mode) override { return controller2->setKnobMode(mode); }
    tresult PLUGIN_API openHelp(TBool onlyCheck) override { return controller2->openHelp(onlyCheck); }
    tresult PLUGIN_API openAboutBox(TBool onlyCheck) override { return controller2->openAboutBox(onlyCheck); }

    // IConnectionPoint
    tresult PLUGIN_API connect(Vst::IConnectionPoint* other) override { return connection->connect(other); }
    tresult PLUGIN_API disconnect(Vst::IConnectionPoint* other) override { return connection->disconnect(other); }
    tresult PLUGIN_API notify(Vst::IMessage* message) override { return connection->notify(message); }

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo(int32 index, Vst::UnitInfo& info) override { return units->getUnitInfo(index, info); }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo(int32 index, Vst::ProgramListInfo& info) override
    {
        return units->getProgramListInfo(index, info);
    }
    tresult PLUGIN_API getProgramName(Vst::ProgramListID list, int32 program, Vst::String128 name) override
    {
        return units->getProgramName(list, program, name);
    }
    tresult PLUGIN_API getProgramInfo(Vst::ProgramListID list, int32 program, Vst::CString attribute,
                                      Vst::String128 value) override
    {
        return units->getProgramInfo(list, program, attribute, value);
    }
    tresult PLUGIN_API hasProgramPitchNames(Vst::ProgramListID list, int32 program) override
    {
        return units->hasProgramPitchNames(list, program);
    }
    tresult PLUGIN_API getProgramPitchName(Vst::ProgramListID list, int32 program, int16 pitch,
                                           Vst::String128 name) override
    {
        return units->getProgramPitchName(list, program, pitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit(Vst::UnitID unit) override { return units->selectUnit(unit); }
    tresult PLUGIN_API getUnitByBus(Vst::MediaType type, Vst::BusDirection direction, int32 bus, int32 channel,
                                    Vst::UnitID& unit) override
    {
        return units->getUnitByBus(type, direction, bus, channel, unit);
    }
    tresult PLUGIN_API setUnitProgramData(int32 listOrUnit, int32 program, IBStream* data) override
    {
        return units->setUnitProgramData(listOrUnit, program, data);
    }

    // IInfoListener
    tresult PLUGIN_API setChannelContextInfos(Vst::IAttributeList* list) override
    {
        return infoListener->setChannelContextInfos(list);
    }

    // IDependent
    void PLUGIN_API update(FUnknown* changed, int32 message) override { dependent->update(changed, message); }

private:
    // Releases every reference the constructor's queries took, then the controller reference taken
    // over at construction, so JUCE's controller is freed last.
    ~MidiMappingGuard()
    {
        for (FUnknown* each : std::initializer_list<FUnknown*> { controller2, connection, mapping, units, infoListener,
                                                                 dependent, controller })
            if (each != nullptr)
                each->release();
    }

    // Fills the given pointer only when JUCE's controller answers kResultOk, so a pointer left at
    // nullptr means the interface is absent.
    template <typename Interface>
    void query(Interface*& to)
    {
        void* obj = nullptr;
        if (controller->queryInterface(Interface::iid, &obj) == kResultOk)
            to = static_cast<Interface*>(obj);
    }

    // Starts at 1 for the creator. createController drops that reference once the host holds its
    // own.
    std::atomic<uint32> refCount { 1 };
    Vst::IEditController* controller = nullptr;
    Vst::IEditController2* controller2 = nullptr;
    Vst::IConnectionPoint* connection = nullptr;
    Vst::IMidiMapping* mapping = nullptr;
    Vst::IUnitInfo* units = nullptr;
    Vst::ChannelContext::IInfoListener* infoListener = nullptr;
    IDependent* dependent = nullptr;
};

// Wraps JUCE's factory. Class indices and counts are JUCE's, and only the component's slot is
// rewritten. The component is created under our identifier, and the controller comes back wrapped
// in MidiMappingGuard.
class VelmoraFactory final : public IPluginFactory3
{
public:
    // Takes over the caller's reference on JUCE's factory, which the destructor releases.
    explicit VelmoraFactory(IPluginFactory* juceFactory) : inner(juceFactory)
    {
        void* obj = nullptr;
        if (inner->queryInterface(IPluginFactory2::iid, &obj) == kResultOk)
            inner2 = static_cast<IPluginFactory2*>(obj);
        obj = nullptr;
        if (inner->queryInterface(IPluginFactory3::iid, &obj) == kResultOk)
            inner3 = static_cast<IPluginFactory3*>(obj);

        // JUCE's component is its one "Audio Module Class" entry, its edit
        // controller the one "Component Controller Class".
        for (int32 i = 0; i < inner->countClasses(); ++i)
        {
            // Only the category and cid are read here, so the plain PClassInfo is enough for the
            // scan.
            PClassInfo info;
            if (inner->getClassInfo(i, &info) != kResultOk)
                continue;
            // The first matching entry wins. If none matches, componentIndex stays -1, and no
            // index or identifier is then rewritten or refused.
            if (componentIndex < 0 && std::strcmp(info.category, kVstAudioEffectClass) == 0)
            {
                componentIndex = i;
                std::memcpy(juceComponentCid, info.cid, sizeof(TUID));
            }
            else if (!hasController && std::strcmp(info.category, kVstComponentControllerClass) == 0)
            {
                hasController = true;
                std::memcpy(juceControllerCid, info.cid, sizeof(TUID));
            }
        }
    }

    // Releases the optional interfaces from queryInterface first, then the reference adopted at
    // construction.
    ~VelmoraFactory()
    {
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

    // IPluginFactory3 derives from IPluginFactory2, which derives from IPluginFactory, so
    // returning this serves every level. The newer levels are claimed only when JUCE's factory
    // offers them too.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid)
            || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid)
            || (inner2 != nullptr && FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid))
            || (inner3 != nullptr && FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    // Clearing instance on the final release makes the next GetPluginFactory call build a fresh
    // wrapper rather than return a deleted one.
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refCount;
        if (left == 0)
        {
            if (instance == this)
                instance = nullptr;
            delete this;
        }
        return left;
    }

    // Reports our vendor details instead of JUCE's. kUnicode tells the host it may ask
    // getClassInfoUnicode.
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo(kVendor, kVendorUrl, kVendorEmail, PFactoryInfo::kUnicode);
        return kResultOk;
    }

    // Forwarding the count keeps indices aligned with JUCE's, so componentIndex names the same
    // slot in every getClassInfo variant.
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }

    // A null info pointer goes on to JUCE's factory, which returns its own error.
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (info != nullptr && index == componentIndex)
        {
            const auto ours = componentInfo();
            // PClassInfo2 begins with the same fields as PClassInfo (cid, cardinality, category,
            // name). Copying the first sizeof(PClassInfo) bytes therefore gives the plain form of
            // our class information.
            std::memcpy(info, &ours, sizeof(PClassInfo));
            return kResultOk;
        }
        return inner->getClassInfo(index, info);
    }

    // Our entry is answered here only while JUCE's factory offers the second level, so both
    // factories support the same levels.
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (inner2 == nullptr)
            return kNotImplemented;
        if (info != nullptr && index == componentIndex)
        {
            *info = componentInfo();
            return kResultOk;
        }
        return inner2->getClassInfo2(index, info);
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        if (inner3 == nullptr)
            return kNotImplemented;
        if (info != nullptr && index == componentIndex)
        {
            *info = PClassInfoW();
            // The info is reset first, then fromAscii widens the ASCII class information into the
            // wide-string fields.
            info->fromAscii(componentInfo());
            return kResultOk;
        }
        return inner3->getClassInfoUnicode(index, info);
    }

    // Example: with componentIndex 0, a request for kComponentCid becomes a request to JUCE's
    // factory for juceComponentCid. A request for juceComponentCid itself gets kNoInterface. A
    // request for the controller identifier gets a guarded controller.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (componentIndex >= 0 && sameUid(cid, reinterpret_cast<const char*>(kComponentCid)))
            return inner->createInstance(reinterpret_cast<FIDString>(juceComponentCid), iid, obj);
        // The controller keeps JUCE's identifier. Only the component's identifier is what hosts
        // store.
        if (hasController && sameUid(cid, juceControllerCid))
            return createController(cid, iid, obj);
        // JUCE's own component identifier is not ours to publish.
        if (componentIndex >= 0 && sameUid(cid, reinterpret_cast<const char*>(juceComponentCid)))
        {
            if (obj != nullptr)
                *obj = nullptr;
            return kNoInterface;
        }
        // Other classes JUCE's factory publishes are created unchanged.
        return inner->createInstance(cid, iid, obj);
    }

    // Forwarded so that JUCE's factory receives the host context as if it were called directly.
    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext(context) : kNotImplemented;
    }

    // The single wrapper returned by GetPluginFactory, cleared again by its final release.
    static VelmoraFactory* instance;

private:
    // JUCE's controller is always created as IEditController, wrapped, and then asked for the
    // interface the caller wanted. If that query fails, the guard's release drops the count to
    // zero, and the guard deletes itself and JUCE's controller.
    tresult createController(FIDString cid, FIDString interfaceId, void** obj)
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        void* created = nullptr;
        // A kResultOk that still leaves created null is reported to the caller as kNoInterface.
        const tresult result = inner->createInstance(cid, Vst::IEditController::iid, &created);
        if (result != kResultOk || created == nullptr)
            return result != kResultOk ? result : kNoInterface;
        auto* guard = new MidiMappingGuard(static_cast<Vst::IEditController*>(created));
        const tresult found = guard->queryInterface(interfaceId, obj);
        // Drops the creation reference. On success the caller's reference from queryInterface
        // keeps the guard alive at a count of 1.
        guard->release();
        return found;
    }

    std::atomic<uint32> refCount { 1 };
    IPluginFactory* inner = nullptr;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
    // Index of JUCE's component entry, or -1 when the scan found none.
    int32 componentIndex = -1;
    TUID juceComponentCid {};
    // Set when the scan found a controller entry; only then is juceControllerCid meaningful.
    bool hasController = false;
    TUID juceControllerCid {};
};

VelmoraFactory* VelmoraFactory::instance = nullptr;
} // namespace

// The module's exported entry point under the standard name. JUCE's factory is reached through its
// renamed function.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (VelmoraFactory::instance == nullptr)
    {
        // Returns null to the host when JUCE's factory cannot be obtained, and no wrapper is
        // built.
        auto* juceFactory = juceGetPluginFactory();
        if (juceFactory == nullptr)
            return nullptr;
        // The wrapper adopts the reference JUCE's function returned, and its own starting count of
        // 1 belongs to this first caller.
        VelmoraFactory::instance = new VelmoraFactory(juceFactory);
    }
    else
    {
        // Each later caller gets a reference of its own, so every host release balances one call
        // here.
        VelmoraFactory::instance->addRef();
    }
    return VelmoraFactory::instance;
}
