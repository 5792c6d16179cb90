package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** The library's version as the Java side sees it; TAGWELL_EXPECT_VERSION is the build's project version. */
class LibraryVersionTest {
    @Test
    void theLibraryAndTheJarTellTheBuildsVersion() {
        String expected = System.getenv("TAGWELL_EXPECT_VERSION");
        assertEquals(expected, UhfReader.libraryVersion());
        assertEquals(expected, JarVersion.VERSION);
    }

    @Test
    void aLibraryOfAnotherVersionIsRefusedNamingBoth() {
        IllegalStateException refused =
                assertThrows(IllegalStateException.class, () -> LibraryVersion.checked("0.1.0", "0.2.0"));
        assertTrue(refused.getMessage().contains("libtagwell 0.2.0"), refused.getMessage());
        assertTrue(refused.getMessage().contains("tagwell.jar 0.1.0"), refused.getMessage());
        assertEquals("0.1.0", LibraryVersion.checked("0.1.0", "0.1.0"));
    }
}
