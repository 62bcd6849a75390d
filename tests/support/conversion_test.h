// A test fixture with an open conversion on the fake host: the ledger is reset
// before, and after the conversion is closed it must show no block left and no
// misuse.
#pragma once

#include <gtest/gtest.h>

#include "fake_host.h"

namespace testhost {

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLedger();
    ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    XPS2SPDLClose(ctx);
    EXPECT_EQ(Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(Ledger().errors.empty());
  }
  FakeHost host;
  ConversionContext* ctx = nullptr;
};

}  // namespace testhost
