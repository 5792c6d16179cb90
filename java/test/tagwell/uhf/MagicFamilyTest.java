package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static tagwell.uhf.Sim.TAG_2;
import static tagwell.uhf.Sim.TAG_2_ACCESS;
import static tagwell.uhf.Sim.TAG_3;
import static tagwell.uhf.Sim.assertFails;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import tagwell.frames.Hex;

/** The Magic family against tagwell-sim --module magic --tags java/test/tags.txt. */
class MagicFamilyTest extends UhfReaderContract {
    @Override
    UhfReader newReader() {
        return new MagicFamily();
    }

    @Override
    Map<String, Double> expectedDbm() {
        Map<String, Double> dBm = new LinkedHashMap<>();
        dBm.put(Sim.TAG_1, -48.0); // D0: a signed byte
        dBm.put(Sim.TAG_2, -61.0);
        dBm.put(Sim.TAG_3, 80.0); // 50: a signed byte too, whatever the tag file meant
        return dBm;
    }

    @Override
    PowerRange expectedRange() {
        return new PowerRange(0, 30, 0.01);
    }

    @Override
    double oddPower() {
        return 17.25;
    }

    private MagicFamily module() {
        return (MagicFamily) reader;
    }

    @Test
    void settingsReadBack() throws UhfException {
        MagicFamily module = module();
        assertEquals("1.2.3.4", module.firmwareVersion());
        assertArrayEquals(new byte[] {1, 2, 3, 4}, module.parameters());
        for (int channel : new int[] {17, 16, 3}) {
            module.setChannel(channel);
            assertEquals(channel, module.channel());
        }
        module.setRegion(MagicFamily.Region.EUROPE);
        module.setFrequencyHopping(true);
        module.setFrequencyHopping(false);
        module.setContinuousCarrier(false);
        module.setQuery(0x1020);
        assertThrows(IllegalArgumentException.class, () -> module.setChannel(256));
        assertThrows(IllegalArgumentException.class, () -> module.setQuery(0x10000));
    }

    @Test
    void aSelectAppliedToInventoriesLeavesOnlyTheTagItNames() throws UhfException {
        MagicFamily module = module();
        // The EPC bank's EPC starts after the CRC and PC words, at bit 32.
        module.select(Bank.EPC, 32, Hex.parse(TAG_3));
        module.setSelectMode(MagicFamily.SelectMode.ALWAYS);
        try {
            List<TagRead> tags = module.inventory();
            assertEquals(1, tags.size(), tags::toString);
            assertEquals(TAG_3, tags.get(0).epcHex());
            assertEquals(-1, tags.get(0).antenna());
        } finally {
            module.setSelectMode(MagicFamily.SelectMode.NEVER);
        }
        assertEquals(3, module.inventory().size());
    }

    @Test
    void aLockedBankRefusesWritesWithoutTheAccessPasswordUntilUnlocked() throws UhfException {
        TagTarget tag = TagTarget.ofHex(TAG_2).withPassword(TAG_2_ACCESS);
        reader.lock(tag, LockArea.USER, LockAction.LOCK);
        assertFails(Reason.MEMORY_LOCKED, 3000,
                () -> reader.writeMemory(TagTarget.ofHex(TAG_2), Bank.USER, 0, new byte[2]));
        reader.writeMemory(tag, Bank.USER, 0, Hex.parse("0A0B"));
        reader.lock(tag, LockArea.USER, LockAction.UNLOCK);
        reader.writeMemory(TagTarget.ofHex(TAG_2), Bank.USER, 0, Hex.parse("0C0D"));
        reader.writeMemory(tag, Bank.USER, 0, Hex.parse("0102"));
        assertArrayEquals(Hex.parse("0102"), reader.readMemory(tag, Bank.USER, 0, 1));
    }

    @Test
    void theLockValueNamesOneAreaAndItsAction() {
        Object[][] cases = {
            {LockArea.USER, LockAction.LOCK, 0x00C02},
            {LockArea.USER, LockAction.PERMANENT_LOCK, 0x00C03},
            {LockArea.TID, LockAction.UNLOCK, 0x03000},
            {LockArea.EPC, LockAction.PERMANENT_UNLOCK, 0x0C010},
            {LockArea.ACCESS_PASSWORD, LockAction.LOCK, 0x30080},
            {LockArea.KILL_PASSWORD, LockAction.PERMANENT_LOCK, 0xC0300},
        };
        for (Object[] row : cases) {
            assertEquals((int) row[2], MagicFamily.lockValue((LockArea) row[0], (LockAction) row[1]),
                    row[0] + " " + row[1]);
        }
    }

    @Test
    void initOnARunningModuleLoadsNothingAndIsRefusedWhileOpen() throws UhfException {
        assertThrows(IllegalStateException.class, module()::init);
        reader.close();
        assertEquals(FirmwareLoad.RUNNING, module().init());
        reader.open();
        assertEquals(3, reader.inventory().size());
    }
}
