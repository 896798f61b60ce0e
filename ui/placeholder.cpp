// Placeholder so the window library has a source until the window lands.
namespace veilwright {
int ui_placeholder() { return 0; }
}  // namespace veilwright
