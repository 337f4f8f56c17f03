/* make_fixtures.c: writes shapes.emf and shapes.wmf with libuemf, a metafile library of its own
   (the one a vector editor exports with), so that the player is checked against records laid out
   by another program than ours. The drawing, in logical units of 10 per pixel of a 200 x 120
   picture (the tests draw the same with Qt directly):
     a blue rectangle (100,100)-(900,600) without outline;
     a red ellipse (1000,100)-(1900,700) with a green outline 40 units wide;
     a yellow triangle (1100,1150) (1400,800) (1700,1150) without outline;
     a black polyline (1000,1180) (1400,1000) (1950,1180) 20 units wide;
     the text "Metafile" in bold Liberation Sans 220 units high, top-left at (100,800), its
       letters 150 units apart, purple;
     a 2 x 2 bitmap (red, green over blue, white) stretched into (1700,800)-(1950,1050) (EMF).
   Build and run from this folder:  cc make_fixtures.c -o /tmp/make_fixtures -luemf && /tmp/make_fixtures
*/
#include <stdlib.h>
#include <string.h>
#include <uemf.h>
#include <uemf_utf.h>
#include <uwmf.h>

/* Builds the EMF in memory, one record at a time, in the order a player will replay them. Each
   `*_set` call allocates a record, and U_REC_FREE makes emf_append free it once it has been added,
   so the records need no cleanup here. Drawing records carry no colours of their own: they use
   whatever brush, pen and font were selected last, so moving a select record changes the shapes
   after it. */
static void emf(void) {
  EMFTRACK *et;
  EMFHANDLES *eht;
  uint32_t brush, pen, font;
  /* The two sizes are the first allocation of the record buffer and the step by which it grows, so
     4096 is no limit on the file's size. */
  emf_start("shapes.emf", 4096, 4096, &et);
  /* The handle table numbers the brushes, pens and fonts. A create call takes a slot and stores
     its number through its first argument, and the select records refer to that number. */
  htable_create(16, 16, &eht);
  /* 4 pixels per millimetre: a frame of 50 x 30 mm is 200 x 120 pixels. */
  U_RECTL bounds = rectl_set(pointl_set(0, 0), pointl_set(199, 119));
  /* The frame is in hundredths of a millimetre, so 5000 x 3000 is 50 x 30 mm. The bounds above are
     in pixels and include their last row and column, hence 199 and 119. */
  U_RECTL frame = rectl_set(pointl_set(0, 0), pointl_set(5000, 3000));
  /* The reference device is 4000 pixels across 1000 mm, which gives the 4 pixels per millimetre:
     50 mm x 4 = 200 pixels. Changing either size alters the picture size a player works out from
     the frame. */
  emf_append((PU_ENHMETARECORD)U_EMRHEADER_set(bounds, frame, NULL, 0, NULL, sizel_set(4000, 4000),
                                                sizel_set(1000, 1000), 0), et, U_REC_FREE);
  /* Has to come before the two extents, because the fixed mapping modes ignore them. */
  emf_append((PU_ENHMETARECORD)U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC), et, U_REC_FREE);
  /* Window over viewport gives the scale: 2000 units onto 200 pixels is 10 units per pixel, so the
     corner (900,600) lands on pixel (90,60). */
  emf_append((PU_ENHMETARECORD)U_EMRSETWINDOWEXTEX_set(sizel_set(2000, 1200)), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)U_EMRSETVIEWPORTEXTEX_set(sizel_set(200, 120)), et, U_REC_FREE);
  /* Keeps the text from painting a filled box behind its letters. */
  emf_append((PU_ENHMETARECORD)U_EMRSETBKMODE_set(U_TRANSPARENT), et, U_REC_FREE);

  emf_append((PU_ENHMETARECORD)createbrushindirect_set(&brush, eht, logbrush_set(U_BS_SOLID, U_RGB(0, 0, 200), 0)), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)selectobject_set(brush, eht), et, U_REC_FREE);
  /* A stock object, selected without a create record or a table slot. Without it the rectangle
     would get the outline of the default pen. */
  emf_append((PU_ENHMETARECORD)selectobject_set(U_NULL_PEN, eht), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)U_EMRRECTANGLE_set(rectl_set(pointl_set(100, 100), pointl_set(900, 600))), et, U_REC_FREE);
  /* Gives the brush's slot back to the table, so the file also holds a delete record for the
     player to handle. The later objects are left in the table until it is freed. */
  emf_append((PU_ENHMETARECORD)deleteobject_set(&brush, eht), et, U_REC_FREE);

  emf_append((PU_ENHMETARECORD)createbrushindirect_set(&brush, eht, logbrush_set(U_BS_SOLID, U_RGB(220, 30, 30), 0)), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)selectobject_set(brush, eht), et, U_REC_FREE);
  /* The pen width is the x of the point, 40 units or 4 pixels. It is scaled with the drawing, like
     the coordinates. */
  emf_append((PU_ENHMETARECORD)createpen_set(&pen, eht, logpen_set(U_PS_SOLID, point32_set(40, 40), U_RGB(0, 120, 0))), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)selectobject_set(pen, eht), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)U_EMRELLIPSE_set(rectl_set(pointl_set(1000, 100), pointl_set(1900, 700))), et, U_REC_FREE);

  emf_append((PU_ENHMETARECORD)createbrushindirect_set(&brush, eht, logbrush_set(U_BS_SOLID, U_RGB(250, 200, 0), 0)), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)selectobject_set(brush, eht), et, U_REC_FREE);
  /* Takes the green pen out of use, or the triangle would be outlined with it. */
  emf_append((PU_ENHMETARECORD)selectobject_set(U_NULL_PEN, eht), et, U_REC_FREE);
  /* The 16-bit polygon and polyline records store their points as signed shorts, so coordinates
     must stay within 32767. */
  U_POINT16 tri[3] = {point16_set(1100, 1150), point16_set(1400, 800), point16_set(1700, 1150)};
  emf_append((PU_ENHMETARECORD)U_EMRPOLYGON16_set(bounds, 3, tri), et, U_REC_FREE);

  /* The yellow brush stays selected, but a polyline is stroked and not filled, so it has no effect
     on this shape. */
  emf_append((PU_ENHMETARECORD)createpen_set(&pen, eht, logpen_set(U_PS_SOLID, point32_set(20, 20), U_RGB(0, 0, 0))), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)selectobject_set(pen, eht), et, U_REC_FREE);
  U_POINT16 line[3] = {point16_set(1000, 1180), point16_set(1400, 1000), point16_set(1950, 1180)};
  emf_append((PU_ENHMETARECORD)U_EMRPOLYLINE16_set(bounds, 3, line), et, U_REC_FREE);

  /* A length of 0 converts up to the terminator. The result is allocated and is freed at the end
     of the function. */
  uint16_t *face = U_Utf8ToUtf16le("Liberation Sans", 0, NULL);
  /* A negative height asks for the size of the letters themselves rather than of the line cell
     with its leading: 220 units, or 22 pixels. */
  U_LOGFONT lf = logfont_set(-220, 0, 0, 0, U_FW_BOLD, 0, 0, 0, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS,
                             U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY, U_DEFAULT_PITCH | U_FF_SWISS, face);
  emf_append((PU_ENHMETARECORD)extcreatefontindirectw_set(&font, eht, (char *)&lf, NULL), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)selectobject_set(font, eht), et, U_REC_FREE);
  emf_append((PU_ENHMETARECORD)U_EMRSETTEXTCOLOR_set(U_RGB(80, 0, 120)), et, U_REC_FREE);
  /* Makes the reference point (100,800) the top-left corner of the text rather than a point on its
     baseline. */
  emf_append((PU_ENHMETARECORD)U_EMRSETTEXTALIGN_set(U_TA_TOP | U_TA_LEFT), et, U_REC_FREE);
  size_t n;
  /* Receives the number of UTF-16 units, 8 here, which must agree with the size of the spacing
     array. */
  uint16_t *text = U_Utf8ToUtf16le("Metafile", 0, &n);
  uint32_t dx[8];
  /* Fixed advances make the text 8 x 150 = 1200 units long whatever the font's own widths are, so
     the letters start at the same places on any machine. */
  for (int i = 0; i < 8; ++i) dx[i] = 150;
  /* Packs the string and its advances into one block. The 2 is the size of a character in bytes. */
  char *emrtext = emrtext_set(pointl_set(100, 800), (uint32_t)n, 2, text, U_ETO_NONE, U_RCL_DEF, dx);
  emf_append((PU_ENHMETARECORD)U_EMREXTTEXTOUTW_set(bounds, U_GM_COMPATIBLE, 1, 1, (PU_EMRTEXT)emrtext), et, U_REC_FREE);
  /* U_REC_FREE releases the record but not the text block it was built from. */
  free(emrtext);

  /* Bottom-up rows: the lower row first (blue, white), then the upper (red, green). */
  char px[16] = {(char)200, 0, 0, (char)255, (char)255, (char)255, 0, 0,
                 0, 0, (char)255, 0, (char)255, 0, 0, 0};
  /* A positive height means bottom-up rows. A row is 2 pixels x 3 bytes = 6, padded to 8, so the
     two rows take the 16 bytes given as the image size. The bytes of a pixel run blue, green, red. */
  U_BITMAPINFOHEADER bh = bitmapinfoheader_set(2, 2, 1, 24, U_BI_RGB, 16, 0, 0, 0, 0);
  PU_BITMAPINFO bmi = bitmapinfo_set(bh, NULL);
  /* The target is given as corner and size: (1700,800) plus 250 x 250 reaches (1950,1050), 25
     pixels each way for 2 source pixels. */
  emf_append((PU_ENHMETARECORD)U_EMRSTRETCHDIBITS_set(bounds, pointl_set(1700, 800), pointl_set(250, 250),
                                                       pointl_set(0, 0), pointl_set(2, 2), U_DIB_RGB_COLORS,
                                                       U_SRCCOPY, bmi, 16, px), et, U_REC_FREE);
  free(bmi);
  emf_append((PU_ENHMETARECORD)U_EMREOF_set(0, NULL, et), et, U_REC_FREE);
  /* Fills in the header's totals and writes the file. It takes the handle count from the table, so
     it must run after the end record and before the table is freed. */
  emf_finish(et, eht);
  emf_free(&et);
  htable_free(&eht);
  free(face);
  free(text);
}

/* Repeats the drawing of emf() with WMF records, leaving out the bitmap. The pattern of create,
   select and draw is the same, but WMF has no stock objects to select, no viewport records here
   and 16-bit coordinates throughout. */
static void wmf(void) {
  WMFTRACK *wt;
  WMFHANDLES *wht;
  uint32_t brush, pen, font;
  wmf_start("shapes.wmf", 4096, 4096, &wt);
  wmf_htable_create(16, 16, &wht);
  /* 2000 x 1200 units at 960 units per inch: 200 x 120 pixels at 96 dpi. */
  U_PAIRF *size = U_PAIRF_set(2000.0f / 960.0f, 1200.0f / 960.0f);
  /* The placeable header goes in through its own call because it is not an ordinary record. It
     carries the picture size and the 960 units per inch, from which a player without any device
     information can work out the pixel size. */
  wmf_header_append((U_METARECORD *)U_WMRHEADER_set(size, 960), wt, U_REC_FREE);
  free(size);
  wmf_append((U_METARECORD *)U_WMRSETWINDOWORG_set(point16_set(0, 0)), wt, U_REC_FREE);
  /* The window alone sets the coordinate range; the player supplies the output size. */
  wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set(point16_set(2000, 1200)), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)U_WMRSETBKMODE_set(U_TRANSPARENT), wt, U_REC_FREE);

  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&brush, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(0, 0, 200), 0)), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wselectobject_set(brush, wht), wt, U_REC_FREE);
  /* Stands in for the stock null pen of the EMF: a pen of the null style has to be created and
     selected to draw without an outline. */
  wmf_append((U_METARECORD *)wcreatepenindirect_set(&pen, wht, U_PEN_set(U_PS_NULL, 0, U_RGB(0, 0, 0))), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wselectobject_set(pen, wht), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)U_WMRRECTANGLE_set(U_RECT16_set(point16_set(100, 100), point16_set(900, 600))), wt, U_REC_FREE);

  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&brush, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(220, 30, 30), 0)), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wselectobject_set(brush, wht), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wcreatepenindirect_set(&pen, wht, U_PEN_set(U_PS_SOLID, 40, U_RGB(0, 120, 0))), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wselectobject_set(pen, wht), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)U_WMRELLIPSE_set(U_RECT16_set(point16_set(1000, 100), point16_set(1900, 700))), wt, U_REC_FREE);

  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&brush, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(250, 200, 0), 0)), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wselectobject_set(brush, wht), wt, U_REC_FREE);
  /* A second null pen, since the green one is selected by now and the variable holds its number. */
  wmf_append((U_METARECORD *)wcreatepenindirect_set(&pen, wht, U_PEN_set(U_PS_NULL, 0, U_RGB(0, 0, 0))), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wselectobject_set(pen, wht), wt, U_REC_FREE);
  U_POINT16 tri[3] = {point16_set(1100, 1150), point16_set(1400, 800), point16_set(1700, 1150)};
  wmf_append((U_METARECORD *)U_WMRPOLYGON_set(3, tri), wt, U_REC_FREE);

  wmf_append((U_METARECORD *)wcreatepenindirect_set(&pen, wht, U_PEN_set(U_PS_SOLID, 20, U_RGB(0, 0, 0))), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)wselectobject_set(pen, wht), wt, U_REC_FREE);
  U_POINT16 line[3] = {point16_set(1000, 1180), point16_set(1400, 1000), point16_set(1950, 1180)};
  wmf_append((U_METARECORD *)U_WMRPOLYLINE_set(3, line), wt, U_REC_FREE);

  /* Takes the face name as 8-bit text, and returns an allocated block that is freed once the
     create record has been built from it. */
  U_FONT *uf = U_FONT_set(-220, 0, 0, 0, U_FW_BOLD, 0, 0, 0, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS,
                          U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY, U_DEFAULT_PITCH | U_FF_SWISS,
                          "Liberation Sans");
  wmf_append((U_METARECORD *)wcreatefontindirect_set(&font, wht, uf), wt, U_REC_FREE);
  free(uf);
  wmf_append((U_METARECORD *)wselectobject_set(font, wht), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)U_WMRSETTEXTCOLOR_set(U_RGB(80, 0, 120)), wt, U_REC_FREE);
  wmf_append((U_METARECORD *)U_WMRSETTEXTALIGN_set(U_TA_TOP | U_TA_LEFT), wt, U_REC_FREE);
  /* An empty rectangle: with option flags of 0 the text record neither clips to it nor fills it. */
  U_RECT16 none = U_RECT16_set(point16_set(0, 0), point16_set(0, 0));
  int16_t dx16[8];
  for (int i = 0; i < 8; ++i) dx16[i] = 150;
  /* The 8 is the length of "Metafile" in bytes and also the number of advances read from the
     array. */
  wmf_append((U_METARECORD *)U_WMREXTTEXTOUT_set(point16_set(100, 800), 8, 0, "Metafile", dx16, none), wt, U_REC_FREE);

  wmf_append((U_METARECORD *)U_WMREOF_set(), wt, U_REC_FREE);
  /* Completes the header and writes the file, so it has to follow the end record and precede
     wmf_free. */
  wmf_finish(wt);
  wmf_free(&wt);
  wmf_htable_free(&wht);
}

/* Both names are relative, so the files appear in the current folder. */
int main(void) {
  emf();
  wmf();
  return 0;
}
