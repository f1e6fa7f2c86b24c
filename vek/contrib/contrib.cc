// File: placeholder until the first component of libvek_contrib lands.
