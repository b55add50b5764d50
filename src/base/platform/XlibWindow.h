#pragma once
// Queries of X11 windows for the code that puts Vulkan surfaces on them. Only the handle types are
// declared here (as Xlib declares them), so includers do not receive Xlib's macros.
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef unsigned long VisualID;

// The visual of the window, or 0 when the window cannot be queried.
VisualID getXlibWindowVisualId(Display* display, Window window);
