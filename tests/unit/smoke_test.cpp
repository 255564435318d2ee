/*
 * Reads a small JSON array and expects the writer to reproduce its text exactly.
 */
#include <gtest/gtest.h>
#include "json/reader.h"
#include "json/writer.h"
TEST(Smoke, RoundTrip) { EXPECT_EQ(orvo::json::write(*orvo::json::read("[1,2.5]")), "[1,2.5]"); }
