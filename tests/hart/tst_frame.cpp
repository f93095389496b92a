#include "hart_frame.h"

#include <QtTest>

class TestFrame : public QObject
{
    Q_OBJECT
private slots:
    void checkByteIsXor()
    {
        const quint8 bytes[] = {0x82, 0x11, 0xC8, 0x4C, 0x80, 0x12, 0x01, 0x00};
        QCOMPARE(hart::checkByte(bytes, 8), quint8(0x84));
    }
};

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
