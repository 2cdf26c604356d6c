// SPDX-License-Identifier: MIT
// Wiping a password: a string's own characters are overwritten, never those another holder shares.
#include "cipher/Secret.h"

#include <gtest/gtest.h>

TEST(Secret, wipe_leavesAnotherHoldersCopyAsItWas)
{
    // The window's run wipes its copy while the password box keeps the text it shares.
    const QString box = QStringLiteral("Marmot42x").repeated(3);
    QString run = box;
    cipher::wipe(run);
    EXPECT_TRUE(run.isEmpty());
    EXPECT_EQ(box, QStringLiteral("Marmot42x").repeated(3));

    const QByteArray read = QByteArrayLiteral("Secret99\n");
    QByteArray line = read;
    cipher::wipe(line);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_EQ(read, QByteArrayLiteral("Secret99\n"));
}

TEST(Secret, wipe_ofTextInReadOnlyMemory_writesNothing)
{
    // Literals live in read-only memory: writing there would end the program.
    QString literal = QStringLiteral("Literal7pw");
    cipher::wipe(literal);
    EXPECT_TRUE(literal.isEmpty());
    QByteArray raw = QByteArray::fromRawData("Raw7pw", 6);
    cipher::wipe(raw);
    EXPECT_TRUE(raw.isEmpty());
    QString empty;
    cipher::wipe(empty);
    EXPECT_TRUE(empty.isNull());
}
