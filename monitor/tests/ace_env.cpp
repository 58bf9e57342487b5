// Keeps ACE initialised while the cases of a test program run, as the program's own
// application object would.
#include <gtest/gtest.h>

#include <memory>

#include "monitor/regex/regex_matcher.h"

namespace {

class AceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_holder = std::make_unique<CAceInitHolder>(); }
    void TearDown() override { m_holder.reset(); }

private:
    std::unique_ptr<CAceInitHolder> m_holder;
};

[[maybe_unused]] ::testing::Environment* const g_aceEnvironment =
    ::testing::AddGlobalTestEnvironment(new AceEnvironment);

}  // namespace
