// Methods 2, 3, 5, 7, 8 and 108: worked examples, round trips through the test encoders, damaged data.
#include <gtest/gtest.h>
