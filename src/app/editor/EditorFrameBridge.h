#pragma once
// The main frame as the editor core sees it: menu items and toolbar tools by command id, the
// status bar, the window layout keys and message boxes, over the frame's toolkit objects. The frame
// owns it and hands it to the core it creates.
#include <memory>

class EditorFrame;
class IEditorFrame;

std::unique_ptr<IEditorFrame> createEditorFrameBridge(EditorFrame* frame);
