// Korean texts of the checks.

var messages_ko = {
    altUndefined: '미정의',
    noPageTitle: '페이지 제목 없음',
    noTitleAttr: 'title 없음',
    noSrc: 'src 없음',
    nthLink: '번째 링크',
    none: '없음',
    noMainLang: '주언어 없음',
    dupId: '중복선언된 ID값',
    thElement: '요소',
    thExists: '유무',
    thHeaderInfo: '제목셀 정보 (scope 속성값)',
    hiddenTarget: '웹 페이지 화면에서 위치정보가 보이지 않으실 경우(숨김처리), [웹 접근성 검사] 상단의 스타일시트(CSS) 적용/해제 버튼을 이용하여 주십시오.'
};

// Message lookup; a key not in the table gives the empty text.
var i18n = {
    get: function (key) {
        return Object.prototype.hasOwnProperty.call(messages_ko, key) ? messages_ko[key] : '';
    }
};
Kst.i18n = i18n;
