// Methods 1, 4, 74, 100 and 101: worked examples, round trips through the test encoders, damaged data.
#include <gtest/gtest.h>
