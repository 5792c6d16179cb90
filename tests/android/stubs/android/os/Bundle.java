package android.os;

/** A stand-in for the framework's Bundle. */
public final class Bundle {}
