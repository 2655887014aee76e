// The texts of an error that a person reads are filled with its parameters.
#include <gtest/gtest.h>

#include "toolbox/errors/VErrorBase.h"

namespace qarn {
namespace {

TEST(VErrorTexts, TheActionDescriptionIsFilledWithTheErrorsParameters)
{
    VRefPtr<VErrorBase> error(new VErrorBase(MakeVError(kCOMPONENT_TOOLBOX, 605)), true);
    error->SetParameter("action_description", VString("Copying {path} to {destination}"));
    error->SetParameter("path", VString("/home/me/App.app/"));
    error->SetParameter("destination", VString("/opt/"));
    VString action;
    error->GetActionDescription(action);
    EXPECT_EQ(ToUTF8(action), "Copying /home/me/App.app/ to /opt/");

    VRefPtr<VErrorBase> none(new VErrorBase(MakeVError(kCOMPONENT_TOOLBOX, 605)), true);
    none->GetActionDescription(action);
    EXPECT_TRUE(action.IsEmpty());
}

}  // namespace
}  // namespace qarn
