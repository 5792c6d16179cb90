package tagwell.bench;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;

/**
 * Calls every native method of a class once, with arguments of the right types (byte arrays of 64
 * bytes, small numbers, the tty's path): Open first, then the rest in name order, Close last.
 */
public final class EveryMethod {
    private EveryMethod() {}

    /**
     * Returns the names of the methods called, in order. With {@code counted}, each call runs between
     * {@link Allocations#enter} and {@link Allocations#exit}.
     */
    public static String[] run(Object module, String path, boolean withInit, boolean counted) throws Exception {
        List<Method> methods = new ArrayList<>();
        for (Method method : module.getClass().getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers())) {
                methods.add(method);
            }
        }
        methods.sort(Comparator.comparingInt((Method m) -> rank(m.getName())).thenComparing(Method::getName));
        List<String> called = new ArrayList<>();
        for (Method method : methods) {
            if (method.getName().equals("init") && !withInit) {
                continue;
            }
            Object[] arguments = Arrays.stream(method.getParameterTypes()).map(t -> argument(t, path)).toArray();
            if (counted) {
                Allocations.enter();
            }
            try {
                method.invoke(module, arguments);
            } finally {
                if (counted) {
                    Allocations.exit();
                }
            }
            called.add(method.getName());
        }
        return called.toArray(new String[0]);
    }

    private static int rank(String name) {
        switch (name) {
            case "Open":
                return 0;
            case "Close":
                return 3;
            case "init":
                return 2; // after the others, for it closes the port
            default:
                return 1;
        }
    }

    private static Object argument(Class<?> type, String path) {
        if (type == byte[].class) {
            byte[] bytes = new byte[64];
            Arrays.fill(bytes, (byte) 0x11);
            return bytes;
        }
        if (type == int.class) {
            return 1;
        }
        if (type == byte.class) {
            return (byte) 1;
        }
        if (type == String.class) {
            return path;
        }
        throw new IllegalArgumentException("no argument for " + type);
    }
}
