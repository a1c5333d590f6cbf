/*
 * Creates a fixed set of parameters in the constructor and supplies the default editor behaviour.
 * GetParam lends out raw pointers that the delegate keeps owning, and OnUIOpen pushes the values
 * through a virtual call, so a subclass decides where they go.
 */
#include "IEditorDelegate.h"

namespace iplug
{

IEditorDelegate::IEditorDelegate(int nParams)
{
    // A negative count gives a delegate without parameters.
    const int count = nParams > 0 ? nParams : 0;
    mParams.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        mParams.push_back(std::make_unique<IParam>());
}

IEditorDelegate::~IEditorDelegate() = default;

IParam* IEditorDelegate::GetParam(int paramIdx)
{
    // An index outside 0 to NParams() - 1 gives null.
    return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<size_t>(paramIdx)].get()
                                                 : nullptr;
}

const IParam* IEditorDelegate::GetParam(int paramIdx) const
{
    return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<size_t>(paramIdx)].get()
                                                 : nullptr;
}

void* IEditorDelegate::OpenWindow(void* /*pParent*/)
{
    return nullptr;
}

void IEditorDelegate::OnUIOpen()
{
    for (int i = 0; i < NParams(); ++i)
        SendParameterValueFromDelegate(i, mParams[static_cast<size_t>(i)]->GetNormalized(), true);
}

bool IEditorDelegate::EditorResizeFromUI(int viewWidth, int viewHeight,
                                         bool /*needsPlatformResize*/)
{
    SetEditorSize(viewWidth, viewHeight);
    return true;
}

} // namespace iplug
