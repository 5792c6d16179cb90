package android.system;

/** The one member of the framework's Os that the sample uses. */
public final class Os {
    private Os() {}

    public static void setenv(String name, String value, boolean overwrite) throws ErrnoException {}
}
