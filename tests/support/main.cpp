#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program runs its cases with a Qt event loop available.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
