package android.content;

/** A stand-in for the framework's Context. */
public class Context {}
