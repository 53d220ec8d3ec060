/* The plugin `kaldrix`: its one element, kaldrixscale. */
#include <gst/gst.h>

#include "scale_element.h"

/* GST_PLUGIN_DEFINE below expands to code that reads PACKAGE, so it must be defined first. */
#define PACKAGE "kaldrix"

/* Returning FALSE, when registration fails, makes GStreamer reject the plugin. */
static gboolean plugin_init(GstPlugin* plugin) {
  return GST_ELEMENT_REGISTER(kaldrixscale, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kaldrix,
                  "Video scaling by run-time generated row routines (kaldrix)", plugin_init,
                  KALDRIX_GST_VERSION, "MIT/X11", "kaldrix", "kaldrix")
