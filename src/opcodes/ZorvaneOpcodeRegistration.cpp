// Registers the widget opcodes on the engine's Csound instance, each form through Csound's
// plug-in opcode framework adapters.
#include "ZorvaneOpcodeRegistration.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneDumpOpcodes.h"
#include "ZorvaneGetterOpcodes.h"
#include "ZorvaneSetterOpcodes.h"

#include "Zorvane.h"

namespace
{

// Csound calls every pass with the structure as void*; the framework's adapters store the
// Csound pointer (and for the performance pass the offset and count) and call the structure.
template <class T> int initPass(CSOUND* csound, void* p)
{
    return csnd::init<T>(csound, static_cast<T*>(p));
}
template <class T> int performancePass(CSOUND* csound, void* p)
{
    return csnd::kperf<T>(csound, static_cast<T*>(p));
}
// The framework keeps its deinit adapter private; the widget opcodes hold nothing to release.
int deinitPass(CSOUND*, void*)
{
    return OK;
}

template <class T>
void registerForm(CSOUND* csound, const char* name, const char* outTypes, const char* inTypes)
{
    csoundAppendOpcode(csound, name, static_cast<int>(sizeof(T)), 0, outTypes, inTypes,
                       &initPass<T>, &performancePass<T>, &deinitPass);
}

} // namespace

void zorvane::registerWidgetOpcodes(CSOUND_* csound)
{
    if (csound == nullptr)
        return;
    registerForm<ZorvaneSetValue>(csound, "zorvaneSetValue", "", "SkP");
    registerForm<ZorvaneSetValue>(csound, "zorvaneSetValue", "", "Si");
    registerForm<ZorvaneSetPerfString>(csound, "zorvaneSet", "", "kSSW");
    registerForm<ZorvaneSetInitString>(csound, "zorvaneSet", "", "SW");
    registerForm<ZorvaneSetPerfMYFLT>(csound, "zorvaneSet", "", "kSSM");
    registerForm<ZorvaneSetInitMYFLT>(csound, "zorvaneSet", "", "SSM");
    registerForm<ZorvaneSetInitMYFLTArray>(csound, "zorvaneSet", "", "SSi[]");
    registerForm<ZorvaneSetPerfMYFLTArray>(csound, "zorvaneSet", "", "kSSk[]");
    registerForm<ZorvaneGetValue>(csound, "zorvaneGetValue", "k", "S");
    registerForm<ZorvaneGetValue>(csound, "zorvaneGetValue", "i", "S");
    registerForm<ZorvaneGetValueString>(csound, "zorvaneGetValue", "S", "S");
    registerForm<ZorvaneGetValueWithTrigger>(csound, "zorvaneGetValue", "kk", "S");
    registerForm<ZorvaneGetValueStringWithTrigger>(csound, "zorvaneGetValue", "Sk", "So");
    registerForm<ZorvaneGetMYFLT>(csound, "zorvaneGet", "k", "SW");
    registerForm<ZorvaneGetMYFLT>(csound, "zorvaneGet", "i", "SS");
    registerForm<ZorvaneGetString>(csound, "zorvaneGet", "S", "SS");
    registerForm<ZorvaneGetStringWithTrigger>(csound, "zorvaneGet", "Sk", "SS");
    registerForm<ZorvaneDump>(csound, "zorvaneDump", "", "So");
    registerForm<ZorvaneDumpWithTrigger>(csound, "zorvaneDump", "", "kSo");
}
