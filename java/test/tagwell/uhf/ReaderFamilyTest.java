package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.LinkedHashMap;
import java.util.Map;
import org.junit.jupiter.api.Test;

/** The reader family against tagwell-sim --module reader --tags java/test/tags.txt. */
class ReaderFamilyTest extends UhfReaderContract {
    @Override
    UhfReader newReader() {
        return new ReaderFamily();
    }

    @Override
    Map<String, Double> expectedDbm() {
        Map<String, Double> dBm = new LinkedHashMap<>();
        dBm.put(Sim.TAG_1, -48.0); // D0: a signed byte
        dBm.put(Sim.TAG_2, -61.0); // C3
        dBm.put(Sim.TAG_3, -49.0); // 50: the index scale, less 129
        return dBm;
    }

    @Override
    double oddPower() {
        return 33;
    }

    private ReaderFamily module() {
        return (ReaderFamily) reader;
    }

    @Test
    void theClassesConstantsAreTheLibrarysStatuses() {
        assertEquals(0x10, android.hardware.uhf.reader.RESULT_OK);
        assertEquals(0x11, android.hardware.uhf.reader.RESULT_FAIL);
        assertEquals(0x10, android.hardware.uhf.magic.reader.RESULT_OK);
        assertEquals(0x11, android.hardware.uhf.magic.reader.RESULT_FAIL);
    }

    @Test
    void settingsReadBack() throws UhfException {
        ReaderFamily module = module();
        assertEquals("1.8", module.firmwareVersion());
        for (int antenna = 3; antenna >= 0; antenna--) {
            module.setWorkAntenna(antenna);
            assertEquals(antenna, module.workAntenna());
        }
        module.setRfProfile(ReaderFamily.RfProfile.PROFILE_2);
        assertEquals(ReaderFamily.RfProfile.PROFILE_2, module.rfProfile());
        module.setRfProfile(ReaderFamily.RfProfile.PROFILE_0);
        module.setFrequencyRegion(ReaderFamily.Region.ETSI, 0, 6);
        assertEquals(ReaderFamily.Region.ETSI, module.frequencyRegion());
        module.setFrequencyRegion(ReaderFamily.Region.FCC, 7, 59);
        assertEquals(ReaderFamily.Region.FCC, module.frequencyRegion());
        module.setBeepMode(ReaderFamily.BeepMode.QUIET);
        assertEquals(35, module.temperatureCelsius());
        assertArrayEquals(new byte[12], module.readerIdentifier());
        assertThrows(IllegalArgumentException.class, () -> module.setWorkAntenna(4));
        assertThrows(IllegalArgumentException.class, () -> module.setFrequencyRegion(ReaderFamily.Region.FCC, 9, 8));
        assertThrows(IllegalArgumentException.class,
                () -> module.setFrequencyRegion(ReaderFamily.Region.USER_DEFINED, 0, 1));
        assertThrows(IllegalArgumentException.class, () -> new ReaderFamily("/dev/ttyMSM0", 256));
    }

    @Override
    PowerRange expectedRange() {
        return new PowerRange(0, 33, 1);
    }

    /** The RSSI byte's two scales meet at 0x80: 7F is the index scale's top, 80 the signed byte's bottom. */
    @Test
    void theRssiRulesTurnAtTheirBoundaries() {
        int[][] rows = {{0x00, -129}, {0x1F, -98}, {0x62, -31}, {0x7F, -2}, {0x80, -128}, {0x81, -127}, {0xD0, -48},
            {0xFF, -1}};
        for (int[] row : rows) {
            assertEquals(row[1], TagRead.readerDbm(row[0]), 1e-9, "reader byte " + Integer.toHexString(row[0]));
        }
        int[][] magic = {{0x00, 0}, {0x7F, 127}, {0x80, -128}, {0xC8, -56}, {0xFF, -1}};
        for (int[] row : magic) {
            assertEquals(row[1], TagRead.magicDbm(row[0]), 1e-9, "Magic byte " + Integer.toHexString(row[0]));
        }
    }

    @Test
    void rawHandsOverTheUnderlyingClass() {
        byte[] version = new byte[2];
        assertEquals(android.hardware.uhf.reader.RESULT_OK, module().raw().GetFirmwareVersion(module().address(), version));
        assertArrayEquals(new byte[] {1, 8}, version);
    }
}
