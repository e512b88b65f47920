// The VST 3 module's entry point. Hosts store the component's class identifier
// in their songs, so it must be ours and never change; JUCE's wrapper would
// publish its own. The build renames JUCE's GetPluginFactory, and this factory
// forwards every call to JUCE's while presenting the component class with our
// identifier and class information.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <atomic>
#include <cstring>

#undef GetPluginFactory

using namespace Steinberg;

namespace
{
constexpr const char8* kVendor = "Quenvale";
constexpr const char8* kVendorUrl = "https://quenvale.example.com";
constexpr const char8* kVendorEmail = "support@quenvale.example.com";
constexpr const char8* kClassName = "Velmora";
constexpr const char8* kSubCategories = "Instrument|Synth";
constexpr const char8* kVersion = "1.0.4";
constexpr const char8* kSdkVersion = "VST 3.7.3";
constexpr int32 kClassFlags = 2; // simple mode supported

const TUID kComponentCid = INLINE_UID(0xF2AEE70D, 0x00DE4F4E, 'QnVl', 'vlmr');

bool sameUid(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, sizeof(TUID)) == 0;
}

PClassInfo2 componentInfo()
{
    return PClassInfo2(kComponentCid, PClassInfo::kManyInstances, kVstAudioEffectClass, kClassName,
                       kClassFlags, kSubCategories, kVendor, kVersion, kSdkVersion);
}

class VelmoraFactory : public IPluginFactory3
{
public:
    explicit VelmoraFactory(IPluginFactory* juceFactory) : inner(juceFactory)
    {
        void* obj = nullptr;
        if (inner->queryInterface(IPluginFactory2::iid, &obj) == kResultOk)
            inner2 = static_cast<IPluginFactory2*>(obj);
        obj = nullptr;
        if (inner->queryInterface(IPluginFactory3::iid, &obj) == kResultOk)
            inner3 = static_cast<IPluginFactory3*>(obj);

        // JUCE's component is its one "Audio Module Class" entry.
        for (int32 i = 0; i < inner->countClasses(); ++i)
        {
            PClassInfo info;
            if (inner->getClassInfo(i, &info) == kResultOk
                && std::strcmp(info.category, kVstAudioEffectClass) == 0)
            {
                componentIndex = i;
                std::memcpy(juceComponentCid, info.cid, sizeof(TUID));
                break;
            }
        }
    }

    ~VelmoraFactory()
    {
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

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

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo(kVendor, kVendorUrl, kVendorEmail, PFactoryInfo::kUnicode);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (info != nullptr && index == componentIndex)
        {
            const auto ours = componentInfo();
            std::memcpy(info, &ours, sizeof(PClassInfo));
            return kResultOk;
        }
        return inner->getClassInfo(index, info);
    }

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
            info->fromAscii(componentInfo());
            return kResultOk;
        }
        return inner3->getClassInfoUnicode(index, info);
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (componentIndex >= 0 && sameUid(cid, reinterpret_cast<const char*>(kComponentCid)))
            return inner->createInstance(reinterpret_cast<FIDString>(juceComponentCid), iid, obj);
        // JUCE's own component identifier is not ours to publish.
        if (componentIndex >= 0 && sameUid(cid, reinterpret_cast<const char*>(juceComponentCid)))
        {
            if (obj != nullptr)
                *obj = nullptr;
            return kNoInterface;
        }
        return inner->createInstance(cid, iid, obj);
    }

    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext(context) : kNotImplemented;
    }

    static VelmoraFactory* instance;

private:
    std::atomic<uint32> refCount { 1 };
    IPluginFactory* inner = nullptr;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
    int32 componentIndex = -1;
    TUID juceComponentCid {};
};

VelmoraFactory* VelmoraFactory::instance = nullptr;
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (VelmoraFactory::instance == nullptr)
    {
        auto* juceFactory = juceGetPluginFactory();
        if (juceFactory == nullptr)
            return nullptr;
        VelmoraFactory::instance = new VelmoraFactory(juceFactory);
    }
    else
    {
        VelmoraFactory::instance->addRef();
    }
    return VelmoraFactory::instance;
}
