#pragma once

// Between a 24-bit colour image (three bytes per pixel, rows of wid x 3
// bytes) and the 8-bit gray plane through which it is enhanced.

// gray := the mean of each pixel's three bytes, rounded to the nearest
// integer.
void QZIE_RGBToGray(const unsigned char* colour, unsigned char* gray, int wid, int hgh);
// Each byte of colourOut := the same byte of colourIn plus the pixel's gray
// change grayOut - grayIn, clamped to 0..255: the colour takes the
// enhancement while its colour differences stay. colourOut may be colourIn.
void QZIE_AddGrayDifference(const unsigned char* grayIn, const unsigned char* grayOut,
                            const unsigned char* colourIn, unsigned char* colourOut, int wid,
                            int hgh);
